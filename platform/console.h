// The console: standard output.
#pragma once

// Writes the text to standard output as it stands, unbuffered.
void write_console(const char* text);

// What a person asked for (-h, --help, --version) to standard output, each
// line ended in the host's text line end (CR LF on Windows, LF on POSIX). A pipe
// whose reader has gone makes the write fail instead of ending the program.
// False, with errno set, when the text could not all be written.
bool write_console_answer(const char* text);

// Whether the argument is the host's own way to ask for help, beside -h and
// --help: /? on Windows; none elsewhere.
bool is_host_help_switch(const char* argument);
