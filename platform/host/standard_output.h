// Standard output as the tools write to it.
#pragma once

#include <cstddef>

// Whether standard output is a terminal (a console on Windows), where binary
// output is never written.
bool standard_output_is_terminal();

// Standard output passes bytes as they are: on Windows it would otherwise turn
// every line feed into CR LF. Called before binary output goes there.
void use_binary_standard_output();

// Writes all count bytes to standard output, unbuffered. False, with errno
// set, when they could not all be written.
bool write_standard_output(const void* bytes, std::size_t count);
