#include "platform/host/player.h"
#include "platform/host/windows/audio_waveout.h"

namespace {

const sound_device* const devices[] = {&waveout_sound_device};

}  // namespace

// waveOut's default output; without one the tune keeps its time on the clock.
const std::span<const sound_device* const> system_sound_devices = devices;
