// The commands of shapegen-record (record_main.cpp reads its command line).
#pragma once

#include <string>
#include <vector>

#include "tools/exit_status.h"

// Thrown by a command for a bad argument, field or value: the message, then
// the pointer to --help, exit status 2. Nothing has been written.
struct usage_error {
    std::string message;
};

// Thrown by a command when a file cannot be read or written, or is locked:
// exit status 1.
struct file_failure {
    std::string message;
};

// show [FILE...]: RETURN.DTA and CONTROL.DTA when no FILE is given.
int show_records(std::vector<std::string> paths, const std::string& kind_option, bool json);
// set FILE FIELD=VALUE...
int set_record_fields(const std::string& path, const std::string& kind_option,
                      const std::vector<std::string>& texts);
// new FILE [FIELD=VALUE...]
int make_new_record(const std::string& path, const std::string& kind_option,
                    const std::vector<std::string>& texts);
