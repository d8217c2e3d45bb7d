#include "platform/host/player.h"

// No audio device yet: the tune keeps its time on the clock, in silence.
const std::span<const sound_device* const> system_sound_devices;
