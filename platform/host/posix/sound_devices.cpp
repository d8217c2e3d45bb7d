#include "platform/host/player.h"
#include "platform/host/posix/alsa/audio_alsa.h"
#include "platform/host/posix/audio_file.h"
#include "platform/host/posix/audio_pulse.h"

namespace {

// A sound server's stream, then ALSA's default device; the file only when
// chosen (audio_choice.h).
const sound_device* const posix_sound_devices[] = {&pulse_sound_device, &alsa_sound_device,
                                                   &file_sound_device};

}  // namespace

const std::span<const sound_device* const> system_sound_devices = posix_sound_devices;
