// The sound device the player uses unless a test chooses another: a
// PulseAudio server's stream when there is a server (PipeWire's PulseAudio
// server too), or else SDL's audio device (audio_sdl.h).
#pragma once

#include "platform/host/sound_device.h"

// A PulseAudio server's stream reports how much of what it has taken is not
// heard yet, so play_music returns when its return point has been heard.
// SDL_AUDIODRIVER naming another driver than "pulseaudio" skips the server
// and goes to SDL at once. A server that is there but has not answered within
// 400 ms leaves no device at all (the clock): SDL would wait on it too.
extern const sound_device system_sound_device;
