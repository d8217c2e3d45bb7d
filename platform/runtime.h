// Program end and the error report.
#pragma once

#include <cstdint>

// A fixed code location, written in the error report as SSSS:OOOO.
struct code_address {
    std::uint16_t segment;
    std::uint16_t offset;
};

// The error report: the message and location on standard output, files closed,
// sound stopped, the key prompt when the console is interactive, the display
// restored; then the process exits with status 1.
[[noreturn]] void fail_run(const char* message, code_address where);

// Normal end: files closed, sound stopped, display restored, exit status 0.
[[noreturn]] void end_program();
