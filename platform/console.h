// The console: standard output and the keyboard.
#pragma once

#include <cstddef>

// Writes the text to standard output as it stands, unbuffered.
void write_console(const char* text);

// True when both standard input and standard output are terminals.
bool console_is_interactive();

// A short pause, then every key already typed is discarded and one key press
// is read without echo.
void wait_for_key();
