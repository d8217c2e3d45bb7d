// The keyboard side of the console, for the error report's key prompt.
#pragma once

// True when both standard input and standard output are a console (not a
// file, a pipe or NUL).
bool console_is_interactive();

// Echo and line input off, the prompt written, a short pause, then every key
// already typed is discarded and one key press is read; the console's input
// mode is then as it was. while_waiting is called every few milliseconds
// meanwhile (it keeps the display answering).
void wait_for_key(const char* prompt, void (*while_waiting)());

// From the console's control handler (Ctrl-C, Ctrl-Break, closing the
// console): puts the input mode back as it was before wait_for_key, if the
// event came during the wait.
void restore_console_on_signal();
