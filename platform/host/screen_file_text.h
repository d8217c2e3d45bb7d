// What both hosts' screen files say and check alike: the header's check and
// the messages that name a file that cannot be used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/screen_file.h"

// The magic and version of the header (its first 32 bytes).
screen_file_problem check_screen_header(const std::uint8_t* header);

// "PATH: what": the form of every message about a screen file.
std::string describe_screen_file(const char* path, const std::string& what);

// Why a file is no screen file: size is the file's length (for wrong_size),
// header its first 32 bytes (for wrong_version).
std::string describe_screen_problem(const char* path, screen_file_problem problem, std::size_t size,
                                    const std::uint8_t* header);
