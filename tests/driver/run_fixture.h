// Shared pieces of the end-to-end tests of shapegen's run.
#pragma once

#include <cstdint>
#include <string>

#include "screen/screen_helpers.h"
#include "support/process.h"

// A return record of the given size: check_flag at 0, counter_a at 6 and
// counter_b at 10; every other byte holds filler so that a change shows.
std::string return_record_bytes(std::int16_t check, std::int32_t counter_a, std::int32_t counter_b,
                                std::size_t size = 1024);

// The first 20 bytes of the only three control records that can arise.
std::string control_record_bytes(bool check_flag_set, bool alarm);

void put_16(std::string& bytes, std::size_t offset, std::int16_t value);
void put_32(std::string& bytes, std::size_t offset, std::int32_t value);

// Runs shapegen in the directory with a text-mode screen file beside it as its
// display, standard streams redirected.
run_result run_shapegen_in(const temp_dir& directory, run_options options = {});
