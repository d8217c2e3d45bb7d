// The end of a run (run_end.cpp), the same on every host: the error report
// and the normal end go through one order, files closed, sound silenced, the
// error report's key prompt, the display given back, the run log's line, the
// exit. What each host does its own way is declared here and defined in its
// folder: the run log's line (run_log.cpp) and the exit itself (runtime.cpp).
// What ends the run from outside (signals, console control events) stays each
// host's, in its runtime.cpp.
#pragma once

// Appends the line of a run that ends with this exit status. The caller holds
// the end back until the process has ended (end_signals_held), so that a
// signal or a control event changes neither the line nor the status. A log
// that cannot be opened or written gets one line on standard error.
void write_run_log_end(int exit_status);

// Ends the process at once with this status, the last step of the end: the
// run has closed and written everything by then, and nothing of the
// libraries' own ends runs.
[[noreturn]] void end_process(int exit_status);
