// The run log's part in program start and in the end by a signal
// (runtime.cpp); the line of a run's own end is declared with that end in
// platform/host/run_end.h, and what the run itself tells the log is in
// platform/run_log.h.
#pragma once

// Program start, before the end signals are caught: takes SHAPEGEN_LOG and
// the time the run's wall time is counted from.
void start_run_log();

// From the signal handler of the main thread: appends the line of a run that
// this signal ends. Async-signal-safe.
void write_run_log_on_signal(int signal_number);
