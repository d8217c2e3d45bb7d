// The console: standard output.
#pragma once

// Writes the text to standard output as it stands, unbuffered.
void write_console(const char* text);
