// The commands of shapegen-record (record_main.cpp reads its command line).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/record_file.h"
#include "tools/exit_status.h"

enum class record_kind { return_kind, control_kind };

// "return" or "control", the values of --kind.
std::optional<record_kind> parse_record_kind(std::string_view text);

// Thrown by a command for a bad argument, field or value: the message, then
// the pointer to --help, exit status 2. Nothing has been written.
struct bad_argument {
    std::string message;
};

// Thrown by a command when a file cannot be read or written, or is locked:
// exit status 1.
using file_failure = record_file_failure;

// Thrown when what a command prints cannot be written to standard output
// (the errno value): exit status 1.
struct output_failure {
    int error;
};

// What a command works on: the record kind that --kind names, if given.
using kind_option = std::optional<record_kind>;

// show [FILE...]: RETURN.DTA and CONTROL.DTA when no FILE is given.
int show_records(std::vector<std::string> paths, kind_option kind, bool json);
// get FILE FIELD...
int get_record_fields(const std::string& path, kind_option kind,
                      const std::vector<std::string>& names);
// set FILE FIELD=VALUE...
int set_record_fields(const std::string& path, kind_option kind,
                      const std::vector<std::string>& texts);
// new FILE [FIELD=VALUE...]
int make_new_record(const std::string& path, kind_option kind,
                    const std::vector<std::string>& texts);
