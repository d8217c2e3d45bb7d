// The run log's part in program start and in the end by a console control
// event (runtime.cpp); the line of a run's own end is declared with that end
// in platform/host/run_end.h, what the run itself tells the log is in
// platform/run_log.h, and the error report's message goes to the line through
// log_run_failure (platform/host/run_log_line.h).
#pragma once

// Program start, before the control handler is set: takes SHAPEGEN_LOG and
// the time the run's wall time is counted from.
void start_run_log();

// From the control handler's thread, once it has the end to itself: appends
// the line of a run that this console control event ends.
void write_run_log_on_control_event(unsigned long event);
