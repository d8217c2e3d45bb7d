// The console: standard output and the keyboard.
#pragma once

#include <cstddef>

// Writes the text to standard output as it stands, unbuffered.
void write_console(const char* text);

// True when both standard input and standard output are terminals.
bool console_is_interactive();

// Echo off, a short pause, then every key already typed is discarded and one
// key press is read; the terminal is then as it was.
void wait_for_key();

// From a signal handler: puts the terminal back as it was before wait_for_key,
// if the signal came during the wait. Async-signal-safe.
void restore_console_on_signal();
