// The console's part in the error report and the program's end (runtime.cpp):
// the key prompt, and the terminal put back after it. What the run writes to
// the console is in platform/console.h.
#pragma once

// True when both standard input and standard output are terminals.
bool console_is_interactive();

// Echo off, the prompt written, a short pause, then every key already typed is
// discarded and one key press is read; the terminal is then as it was. A run
// stopped during the wait (Ctrl-Z) and continued (fg) gets the wait's modes
// back, whatever the shell set meanwhile.
// while_waiting is called every few milliseconds meanwhile (it keeps the
// display answering).
void wait_for_key(const char* prompt, void (*while_waiting)());

// From a signal handler: puts the terminal back as it was before wait_for_key,
// if the signal came during the wait. Async-signal-safe.
void restore_console_on_signal();
