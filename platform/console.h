// The console: standard output.
#pragma once

// Writes the text to standard output as it stands, unbuffered.
void write_console(const char* text);

// Writes lines for people to read (the help, the version), each ended in the
// text file's line end of the host: CR LF on Windows, LF on POSIX. The text
// ends its lines in "\n". Unbuffered, as write_console.
void write_console_lines(const char* text);
