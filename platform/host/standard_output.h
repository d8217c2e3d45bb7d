// The standard streams as the tools use them.
#pragma once

#include <cstddef>

// First thing in a tool's main. A closed standard stream gets a descriptor
// that takes no writes, so that no file the tool opens becomes its standard
// output or error; a write to a closed pipe fails (EPIPE) instead of ending
// the tool, so that finish_output can report it.
void start_tool_streams();

// Whether standard output is a terminal (a console on Windows), where binary
// output is never written.
bool standard_output_is_terminal();

// Standard output passes bytes as they are: on Windows it would otherwise turn
// every line feed into CR LF. Called before binary output goes there.
void use_binary_standard_output();

// Writes all count bytes to standard output, unbuffered. False, with errno
// set, when they could not all be written.
bool write_standard_output(const void* bytes, std::size_t count);

// Writes text whose lines end in "\n", each ended with the host's own line
// end: CR LF on Windows, as its C runtime writes text, LF on POSIX.
// Unbuffered; false, with errno set, when not all of it could be written.
bool write_standard_output_text(const char* text, std::size_t count);
