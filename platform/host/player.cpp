#include "platform/host/player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <numbers>
#include <thread>

#include "platform/host/audio_pulse.h"
#include "platform/host/program_end.h"
#include "platform/music.h"
#include "platform/sound.h"

namespace {

// The peak level of a tone: a quarter of full scale.
constexpr double tone_peak = 8192.0;

// Room for 32 notes. A longer string waits for room, as foreground music does.
constexpr int queue_capacity = 64;

constexpr std::int64_t nanoseconds_per_second = 1'000'000'000;

// An element of the queue, placed on the player's time line: device samples,
// or nanoseconds of the clock.
struct queued_element {
    int frequency_hz;  // 0 for a silence
    std::int64_t start_position;
    std::int64_t end_position;
};

enum class player_mode { detached, device, clock };

std::mutex player_mutex;
std::condition_variable player_wake;

const player_clock* chosen_clock = &steady_player_clock;
const sound_device* chosen_device = nullptr;  // the system device unless a test chose one

player_mode mode = player_mode::detached;
bool device_started = false;
bool stopping = false;
std::thread clock_thread;

// The time line: rate_hz positions a second. On a device the position is the
// number of samples it has taken; on the clock it is the clock's time at the
// player thread's latest wake.
std::int64_t rate_hz = 0;
std::int64_t position = 0;
// What a device that reports its delay had played at its latest report:
// heard_at_report samples at heard_report_time, or -1 before any report. It
// plays on in real time from there.
std::int64_t heard_at_report = -1;
std::chrono::steady_clock::time_point heard_report_time;

// Tick 0 of the schedule lies at origin; the next element starts at
// schedule_end_ticks. A new schedule begins whenever the queue has run dry.
std::int64_t origin = 0;
std::int64_t schedule_end_ticks = 0;

queued_element queue[queue_capacity];
int queue_head = 0;
int queue_count = 0;

// Where play_music may return, or -1 while it is not waiting.
std::int64_t release_position = -1;

const queued_element& queue_front() { return queue[queue_head]; }

void pop_front() {
    queue_head = (queue_head + 1) % queue_capacity;
    --queue_count;
}

// Drops every element that has ended by position p; true if any was dropped.
bool drop_ended(std::int64_t p) {
    bool dropped = false;
    while (queue_count > 0 && queue_front().end_position <= p) {
        pop_front();
        dropped = true;
    }
    return dropped;
}

// Sample n of a tone: a band-limited square wave, the sum of its odd
// harmonics below half the sample rate, so that nothing folds back. The phase
// is counted exactly from the tone's first sample, and the tone fades in and
// out over about a millisecond so that its ends do not click.
std::int16_t tone_sample(const queued_element& tone, std::int64_t n) {
    const std::int64_t f = tone.frequency_hz;
    // The phase at the middle of sample n, (n + 1/2) * f / rate cycles, kept as
    // a whole fraction of 2 * rate so that it never drifts.
    const std::int64_t cycle = 2 * rate_hz;
    const double phase = 2.0 * std::numbers::pi * static_cast<double>(((2 * n + 1) * f) % cycle) /
                         static_cast<double>(cycle);
    // sin(k x) for odd k by the recurrence sin((k + 2) x) = 2 cos(2 x) sin(k x)
    // - sin((k - 2) x).
    const double twice_cos_2x = 2.0 * std::cos(2.0 * phase);
    double previous = -std::sin(phase);  // sin(-x)
    double current = std::sin(phase);
    double value = 0.0;
    for (std::int64_t k = 1; 2 * k * f < rate_hz; k += 2) {
        value += current / static_cast<double>(k);
        const double next = twice_cos_2x * current - previous;
        previous = current;
        current = next;
    }
    value *= 4.0 / std::numbers::pi;

    const std::int64_t length = tone.end_position - tone.start_position;
    const std::int64_t ramp = std::max<std::int64_t>(1, std::min(rate_hz / 1000, length / 2));
    const std::int64_t step = std::min(n + 1, length - n);
    if (step <= ramp) {
        const double s = std::sin(std::numbers::pi / 2.0 * static_cast<double>(step) /
                                  static_cast<double>(ramp + 1));
        value *= s * s;
    }
    return static_cast<std::int16_t>(std::lround(value * tone_peak));
}

std::int64_t clock_now() { return chosen_clock->now_ns(); }

// The player thread: takes the queue against the clock, element boundary by
// element boundary, and lets play_music go at its return point.
void run_clock_player() {
    std::unique_lock lock(player_mutex);
    while (!stopping) {
        position = clock_now();
        drop_ended(position);
        player_wake.notify_all();
        if (queue_count == 0) {
            player_wake.wait(lock);
            continue;
        }
        std::int64_t deadline = queue_front().end_position;
        if (release_position > position && release_position < deadline) {
            deadline = release_position;
        }
        chosen_clock->wait_until(lock, deadline);
    }
}

// Attaches the player to the device, or to the clock when there is no usable
// device. Called without the lock: opening a device can take a while.
void attach_player() {
    const sound_device* device = chosen_device != nullptr ? chosen_device : &system_sound_device;
    int device_rate_hz = 0;
    const bool opened = device->open(&device_rate_hz) && device_rate_hz > 0;
    std::lock_guard lock(player_mutex);
    chosen_device = device;
    device_started = false;
    stopping = false;
    queue_head = 0;
    queue_count = 0;
    release_position = -1;
    if (opened) {
        mode = player_mode::device;
        rate_hz = device_rate_hz;
        position = 0;
        heard_at_report = -1;
    } else {
        mode = player_mode::clock;
        rate_hz = nanoseconds_per_second;
        position = clock_now();
        clock_thread = std::thread(run_clock_player);
    }
}

// The player's current position: where an element queued now may start.
std::int64_t position_now() { return mode == player_mode::clock ? clock_now() : position; }

// How far the device has played: what it has taken, or less when it has
// reported that part of that is not heard yet.
std::int64_t heard_position(std::chrono::steady_clock::time_point now) {
    if (heard_at_report < 0) {
        return position;
    }
    const auto since_report_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - heard_report_time).count();
    return std::min(position, heard_at_report + since_report_ns * rate_hz / nanoseconds_per_second);
}

// When the device will have played the release position, on its latest report.
std::chrono::steady_clock::time_point release_heard_time() {
    return heard_report_time + std::chrono::nanoseconds((release_position - heard_at_report) *
                                                        nanoseconds_per_second / rate_hz);
}

// Where play_music may go: the release position has been heard.
bool release_heard() {
    return release_position >= 0 &&
           heard_position(std::chrono::steady_clock::now()) >= release_position;
}

// How long play_music waits for a device at most: twice the schedule and a
// second more. A device that stops taking samples must not hold the run.
std::chrono::steady_clock::time_point device_wait_limit(std::int64_t release_ticks) {
    const auto schedule =
        std::chrono::nanoseconds(position_at_tick(release_ticks, nanoseconds_per_second));
    return std::chrono::steady_clock::now() + 2 * schedule + std::chrono::seconds(1);
}

}  // namespace

const player_clock steady_player_clock = {
    [] {
        return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
    },
    [](std::unique_lock<std::mutex>& lock, std::int64_t deadline_ns) {
        player_wake.wait_until(
            lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline_ns)));
    },
};

void use_player_clock(const player_clock* clock) {
    std::lock_guard lock(player_mutex);
    chosen_clock = clock != nullptr ? clock : &steady_player_clock;
}

void use_sound_device(const sound_device* device) {
    std::lock_guard lock(player_mutex);
    chosen_device = device;
}

void player_take_samples(std::int16_t* samples, int count) {
    std::lock_guard lock(player_mutex);
    bool changed = false;
    for (int i = 0; i < count; ++i) {
        const std::int64_t p = position + i;
        changed = drop_ended(p) || changed;
        std::int16_t value = 0;
        if (!stopping && queue_count > 0) {
            const queued_element& element = queue_front();
            if (element.frequency_hz != 0 && p >= element.start_position) {
                value = tone_sample(element, p - element.start_position);
            }
        }
        samples[i] = value;
    }
    position += count;
    if (changed || release_heard()) {
        player_wake.notify_all();
    }
}

void player_set_output_delay(std::int64_t samples) {
    std::lock_guard lock(player_mutex);
    heard_at_report = position - std::clamp<std::int64_t>(samples, 0, position);
    heard_report_time = std::chrono::steady_clock::now();
    if (release_heard()) {
        player_wake.notify_all();
    }
}

void play_music(const char* music) {
    // The device and the queue end with the process: a signal needs nothing.
    register_end_actions(end_part::sound, {stop_sound, nullptr, nullptr});
    if (count_notes(music) == 0) {
        return;
    }
    if (mode == player_mode::detached) {
        attach_player();
    }
    std::unique_lock lock(player_mutex);
    if (queue_count == 0) {
        origin = position_now();
        schedule_end_ticks = 0;
    }
    const std::int64_t release_ticks = release_tick(music, schedule_end_ticks);
    release_position = origin + position_at_tick(release_ticks, rate_hz);
    const auto wait_limit = device_wait_limit(release_ticks);

    // A device starts once the whole string is queued, or once the queue is
    // full: it must never find the queue dry before the string is in.
    const auto start_device = [&] {
        if (mode == player_mode::device && !device_started) {
            device_started = true;
            lock.unlock();
            chosen_device->start();
            lock.lock();
        }
    };
    schedule_end_ticks =
        schedule_music(music, schedule_end_ticks, [&](const music_element& element) {
            if (queue_count == queue_capacity) {
                start_device();
            }
            player_wake.wait(lock, [] { return queue_count < queue_capacity || stopping; });
            if (stopping) {
                return;
            }
            const int tail = (queue_head + queue_count) % queue_capacity;
            queue[tail] = {element.frequency_hz,
                           origin + position_at_tick(element.start_ticks, rate_hz),
                           origin + position_at_tick(element.end_ticks, rate_hz)};
            ++queue_count;
            player_wake.notify_all();
        });
    start_device();

    // stop_sound clears the release position: play_music goes then as well,
    // even when it wakes only after stop_sound has finished.
    const auto reached = [] { return release_position < 0 || release_heard() || stopping; };
    if (mode == player_mode::device) {
        // Woken by the device, or when its latest report says that the release
        // position is being heard.
        while (!reached() && std::chrono::steady_clock::now() < wait_limit) {
            // Until the device has taken the release position only its take
            // can bring it nearer.
            const auto heard_then = heard_at_report < 0 || release_position > position
                                        ? wait_limit
                                        : release_heard_time();
            player_wake.wait_until(lock, std::min(wait_limit, heard_then));
        }
    } else {
        player_wake.wait(lock, reached);
    }
    release_position = -1;
}

void stop_sound() {
    player_mode was;
    {
        std::lock_guard lock(player_mutex);
        was = mode;
        stopping = true;  // from here on the device hears silence
        queue_count = 0;
        release_position = -1;
        player_wake.notify_all();
    }
    if (clock_thread.joinable()) {
        clock_thread.join();
    }
    if (was == player_mode::device) {
        chosen_device->close();
    }
    std::lock_guard lock(player_mutex);
    mode = player_mode::detached;
    stopping = false;
    device_started = false;
}
