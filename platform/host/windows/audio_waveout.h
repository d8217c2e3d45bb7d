// The Windows audio device: waveOut's default output (WAVE_MAPPER), behind
// the player (platform/host/player.h). docs/sound.md says why waveOut.
#pragma once

#include <cstdint>

#include "platform/host/sound_device.h"

extern const sound_device waveout_sound_device;

// The device's decisions, apart from the device.

// What waveOutOpen's result means for the player: opened, or absent for any
// error (no device, no driver, a format it refuses, a device in use).
device_opening waveout_opening_of(unsigned result);

// How many of the samples written are not heard yet, from the samples written
// in all and the position waveOut reports, which counts samples played in 32
// bits and wraps; margin is counted as unheard as well.
std::int64_t waveout_unheard_samples(std::int64_t written, std::uint32_t played,
                                     std::int64_t margin);
