// The tune written to a file instead of a speaker, as the older names ask
// for it: SDL_AUDIODRIVER=disk with SDL_DISKAUDIOFILE=FILE.
#pragma once

#include "platform/host/sound_device.h"

// Raw mono 16-bit little-endian samples at 48000 Hz, on every host, sample 0
// the first of the tune. Written in real time, 10 ms at a time, each 10 ms
// when it is due: the file ends with the 10 ms that took the return point,
// and holds nothing that the schedule cuts. Absent unless chosen, or when the
// file cannot be created.
extern const sound_device file_sound_device;
