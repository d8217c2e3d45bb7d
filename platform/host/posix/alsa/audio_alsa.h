// ALSA's default device, the player's device when there is no sound server.
#pragma once

#include "platform/host/sound_device.h"

// Mono 16-bit samples at 48000 Hz (alsa-lib converts for the hardware), after
// 20 ms of silence, in writes of 10 ms, at most 20 ms ahead of the clock (real_time_pace.h), so
// that a device faster than real time, as a file or the null device is,
// keeps the tune's time. What the device reports it still holds is not heard
// yet. The open has 400 ms: ALSA's default may be a sound server's plugin,
// and a server that does not answer leaves the tune on the clock. Absent
// unless the audio output chosen (audio_choice.h) is any or ALSA, and when
// there is no alsa-lib or no default device.
extern const sound_device alsa_sound_device;
