// The run log's part in program start and end (runtime.cpp); what the run
// itself tells the log is in platform/run_log.h, and the error report's
// message goes to the line through log_run_failure
// (platform/host/run_log_line.h).
#pragma once

// Program start, before the control handler is set: takes SHAPEGEN_LOG and
// the time the run's wall time is counted from.
void start_run_log();

// Appends the line of a run that ends with this exit status. The caller holds
// the control events back until the process has ended (end_signals_held), so
// that an event changes neither the line nor the status. A log that cannot be
// opened or written gets one line on standard error.
void write_run_log_end(int exit_status);

// From the control handler's thread, once it has the end to itself: appends
// the line of a run that this console control event ends.
void write_run_log_on_control_event(unsigned long event);
