// The run log's part in program start and end (runtime.cpp); what the run
// itself tells the log is in platform/run_log.h.
#pragma once

#include "platform/failure_sites.h"

// Program start, before the end signals are caught: takes SHAPEGEN_LOG and
// the time the run's wall time is counted from.
void start_run_log();

// The error report's message and location.
void log_run_failure(const char* message, code_address where);

// Appends the line with this exit status and ends the process with it. A
// signal that comes meanwhile changes neither the line nor the status. A log
// that cannot be opened or written gets one line on standard error.
[[noreturn]] void exit_after_run_log(int exit_status);

// From the signal handler of the main thread: appends the line of a run that
// this signal ends. Async-signal-safe.
void write_run_log_on_signal(int signal_number);
