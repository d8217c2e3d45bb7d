// The display's part in the end of the program (runtime.cpp); what the run
// itself asks of the display is in platform/video.h.
#pragma once

// Gives the display back as it was before the run took it over, if it did.
void set_display_back();

// The same from the handler of what ends the run from outside: on POSIX a
// signal's handler, async-signal-safe; on Windows a console control event's,
// while the main thread stands wherever the event found it (outside every
// held part).
void set_display_back_on_signal();

// Called every few milliseconds while the error report waits for a key: keeps
// the display answering its desktop.
void keep_display_answering();
