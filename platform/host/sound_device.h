// An audio device behind the player (player.h), and what the player
// gives it to take its samples from. The device knows nothing of the player
// but this. Every host's devices implement it (on POSIX the PulseAudio
// stream, ALSA's device in posix/alsa/ and the disk capture), so it lives
// here rather than in any of their folders.
#pragma once

#include <cstdint>

// What a device calls from its own thread once started.
struct sample_source {
    // Fills count mono 16-bit samples with what plays next, and counts them
    // as taken.
    void (*take_samples)(std::int16_t* samples, int count);
    // When the device can tell: how many of the samples taken are not heard
    // yet (a sound server's buffer).
    void (*set_output_delay)(std::int64_t samples);
    // When what the device plays is not heard in time (a sink that works far
    // ahead and that nobody listens to): the player keeps the tune's time on
    // the clock from the device's start, while the device still plays it.
    void (*keep_time_on_clock)();
};

// What opening a device came to.
enum class device_opening {
    // Open, with its output held back, at the rate it gave.
    opened,
    // Not there or not usable: the next device is tried.
    absent,
    // There, but it did not answer in time, and the devices after it would
    // wait on the same thing without a bound: the tune keeps its time on the
    // clock instead.
    unanswered,
};

struct sound_device {
    // Opens the device with its output held back, to take its samples from
    // source, and gives its sample rate.
    device_opening (*open)(const sample_source* source, int* rate_hz);
    // Lets the device take samples.
    void (*start)();
    // Stops the device taking samples and closes it.
    void (*close)();
};
