// The display's part in the end of the program (runtime.cpp); what the run
// itself asks of the display is in platform/video.h.
#pragma once

// Gives the display back as it was before the run took it over, if it did.
void set_display_back();

// The same from the handler of a signal that ends the run: async-signal-safe.
void set_display_back_on_signal();

// Called every few milliseconds while the error report waits for a key: keeps
// the display answering its desktop.
void keep_display_answering();
