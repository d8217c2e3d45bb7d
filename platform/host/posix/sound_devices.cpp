#include "platform/host/player.h"
#include "platform/host/posix/audio_pulse.h"
#include "platform/host/posix/sdl/audio_sdl.h"

namespace {

// A sound server's stream, then SDL's audio device.
const sound_device* const posix_sound_devices[] = {&pulse_sound_device, &sdl_sound_device};

}  // namespace

const std::span<const sound_device* const> system_sound_devices = posix_sound_devices;
