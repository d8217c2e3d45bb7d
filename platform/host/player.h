// The timer-driven player behind play_music and stop_sound (sound.h): a queue
// of tones and silences on a schedule of cumulative ticks. An audio device
// takes the queue sample by sample and hears square-wave tones; without a
// usable device the player thread takes it against the clock, in silence, with
// the same timing (or play_music itself, where no thread can be started).
#pragma once

#include <cstdint>
#include <mutex>

#include <span>

#include "platform/host/sound_device.h"

// A monotonic clock for the player thread. wait_until is called with the
// player's lock held and blocks until now_ns() has reached deadline_ns; it may
// return early (the steady clock does when play_music or stop_sound wakes the
// player), since the player checks again.
struct player_clock {
    std::int64_t (*now_ns)();
    void (*wait_until)(std::unique_lock<std::mutex>& lock, std::int64_t deadline_ns);
};

// The machine's steady clock.
extern const player_clock steady_player_clock;

// The host's devices, tried in turn (each host defines its list); the clock
// when none opens.
extern const std::span<const sound_device* const> system_sound_devices;

// The clock and the devices that the next play_music attaches the player to,
// when it is not attached yet (it is again after stop_sound). By default the
// steady clock and the host's devices; tests put in their own (none: the
// host's again). The devices are tried in turn: one that is absent hands on to
// the next, the first that opens plays, and one that does not answer leaves
// the clock.
void use_player_clock(const player_clock* clock);
void use_sound_devices(std::span<const sound_device* const> devices);

// The device's side: fills count mono 16-bit samples with what the player
// plays next, and counts them as taken.
void player_take_samples(std::int16_t* samples, int count);

// The device's side, when it can tell: how many of the samples taken are not
// heard yet (a sound server's buffer). play_music returns once its return
// point has been heard, not merely taken. 0 until a device reports it.
void player_set_output_delay(std::int64_t samples);
