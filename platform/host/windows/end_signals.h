// The console control events that end the program (Ctrl+C, Ctrl+Break, the
// console closed, the user logging off, the system shutting down), held back
// by end_signals_held where the program must not be cut short, as the POSIX
// host holds its end signals. Windows runs the control handler on a thread of
// its own: the handler waits for the holder to finish before it ends the run.
// How the program ends, in its order, is in platform/host/run_end.cpp; how a
// control event ends it, in runtime.cpp.
#pragma once

#include "platform/host/end_signals_held.h"

// For the control handler's thread: waits until no holder is left, then keeps
// the main thread out of every held part for good, so that the main thread
// stops at its next one. Does not return while another thread has it: to a
// second event's handler, or while the main thread writes the run log's line,
// the process ends first.
void take_over_the_end();
