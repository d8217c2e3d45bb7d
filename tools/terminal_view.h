// The screen file shown live in a terminal: for an operator with a terminal
// and no display (a session over SSH).
//
// Each character cell holds two pixels of the picture, one above the other:
// an upper half block in the upper one's colour on the lower one's, in 24-bit
// colour or the nearest colours of the 256-colour palette. The picture is the
// largest that fits the terminal with the shape of a 4:3 monitor, centred
// above a status line that names the file.
#pragma once

#include <string>

#include "platform/host/screen_file.h"
#include "tools/terminal_colours.h"

// Shows the mapped screen in the terminal on standard output (which must be
// one), redrawn whenever its change counter moves or the terminal changes
// size, until q or Escape is typed on standard input (when that is a
// terminal) or SIGINT, SIGTERM, SIGHUP or SIGQUIT comes. A text screen shows
// black; so does a file that becomes unusable, until it is whole again (the
// status line says why, and so does standard error when it is not a
// terminal). The terminal is put back as it was (its screen, its cursor and
// its modes) in every case; after a signal the program then ends by that
// signal. path names the file; colours says how colours are written. Returns
// the exit status: 0 after q or Escape, 1 when the terminal cannot be used
// (the message is in error).
int show_in_terminal(const screen_mapping& screen, const std::string& path,
                     terminal_colours colours, std::string& error);
