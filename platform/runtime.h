// Program start and end, and the error report.
#pragma once

#include "platform/failure_sites.h"

// First of all: a standard input, output or error that the caller left closed
// is opened on /dev/null, so that no file of the run takes its number (the
// error report would go into a record). And SIGINT, SIGTERM and SIGHUP, unless
// the caller has them ignored, end the run by that same signal once the
// terminal and the display are put back, the file is closed and the run log
// has its line.
void start_program();

// The error report: the message and location on standard output, files closed,
// sound stopped, the key prompt when the console is interactive, the display
// restored; then the run log's line, if there is a log, and the process exits
// with status 1.
[[noreturn]] void fail_run(const char* message, code_address where);

// Normal end: files closed, sound stopped, display restored, the run log's
// line, exit status 0.
[[noreturn]] void end_program();
