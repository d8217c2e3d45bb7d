// The console's part in the error report and the program's end: the key
// prompt, and the console put back after it. Each host's console.cpp carries
// it out; what the run writes to the console is in platform/console.h.
#pragma once

// True when both standard input and standard output are a terminal (on
// Windows a console; not a file, a pipe or NUL).
bool console_is_interactive();

// Echo (and on Windows line input) off, the prompt written, a short pause,
// then every key already typed is discarded and one key press is read; the
// terminal or console is then as it was. On POSIX a run stopped during the
// wait (Ctrl-Z) and continued (fg) gets the wait's modes back, whatever the
// shell set meanwhile. while_waiting is called every few milliseconds
// meanwhile (it keeps the display answering).
void wait_for_key(const char* prompt, void (*while_waiting)());

// From a signal handler (on Windows the console's control handler: Ctrl-C,
// Ctrl-Break, closing the console): puts the terminal or console back as it
// was before wait_for_key, if the signal came during the wait.
// Async-signal-safe.
void restore_console_on_signal();
