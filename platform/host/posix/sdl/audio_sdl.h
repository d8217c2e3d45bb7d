// The SDL audio device behind the player.
#pragma once

#include "platform/host/sound_device.h"

// Opens the default SDL audio output: mono 16-bit samples at 48000 Hz (or the
// rate the device asks for) in buffers of 10 ms, filled by the player from
// SDL's callback. Only SDL's audio subsystem is initialised. SDL_AUDIODRIVER
// chooses the driver; "disk" with SDL_DISKAUDIOFILE captures to a file.
extern const sound_device sdl_sound_device;
