// The run log's part in program start and end (runtime.cpp); what the run
// itself tells the log is in platform/run_log.h.
#pragma once

// Program start, before the end signals are caught: takes SHAPEGEN_LOG and
// the time the run's wall time is counted from.
void start_run_log();

// Appends the line of a run that ends with this exit status, with the end
// signals held until the process has ended (end_signals_held), so that a
// signal changes neither the line nor the status. A log that cannot be opened
// or written gets one line on standard error.
void write_run_log_end(int exit_status);

// From the signal handler of the main thread: appends the line of a run that
// this signal ends. Async-signal-safe.
void write_run_log_on_signal(int signal_number);
