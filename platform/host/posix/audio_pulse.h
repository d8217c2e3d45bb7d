// A PulseAudio server's stream (PipeWire's PulseAudio server too), the first
// of the player's devices.
#pragma once

#include "platform/host/sound_device.h"

// A PulseAudio server's stream reports how much of what it has taken is not
// heard yet, so play_music returns when its return point has been heard.
// Absent unless the audio output chosen (audio_choice.h) is any or a server.
// A server that is there but has not answered within 400 ms is unanswered:
// ALSA's default device may be the same server, and would wait on it too.
extern const sound_device pulse_sound_device;
