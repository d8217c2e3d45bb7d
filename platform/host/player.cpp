#include "platform/host/player.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <span>
#include <thread>
#include <utility>

#include "platform/music.h"
#include "platform/sound.h"
#include "platform/tone_synthesis.h"

namespace {

// Room for 32 notes. A longer string waits for room, as foreground music does.
constexpr int queue_capacity = 64;

constexpr std::int64_t nanoseconds_per_second = 1'000'000'000;

// A device takes samples every few milliseconds while it plays. One that has
// taken none for this long is stuck (a sound server stopped or gone): the
// tune keeps its time on the clock from then on.
constexpr auto device_stall_limit = std::chrono::milliseconds(300);

// An element of the queue, placed on the player's time line: device samples,
// or nanoseconds of the clock.
struct queued_element {
    int frequency_hz;  // 0 for a silence
    std::int64_t start_position;
    std::int64_t end_position;
};

enum class player_mode { detached, device, clock };

// The queued tones and silences, oldest first.
class element_queue {
public:
    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == queue_capacity; }
    const queued_element& front() const { return elements_[head_]; }
    void pop() {
        head_ = (head_ + 1) % queue_capacity;
        --count_;
    }
    void push(const queued_element& element) {
        elements_[(head_ + count_) % queue_capacity] = element;
        ++count_;
    }
    void clear() {
        head_ = 0;
        count_ = 0;
    }

private:
    queued_element elements_[queue_capacity];
    int head_ = 0;
    int count_ = 0;
};

// The player, owned by this file. Everything in it but the clock thread's
// handle is guarded by mutex.
struct player_state {
    std::mutex mutex;
    std::condition_variable wake;

    const player_clock* clock = &steady_player_clock;
    std::span<const sound_device* const> chosen_devices;  // a test's, instead of the system's
    const sound_device* device = nullptr;                 // the one attached, if any

    player_mode mode = player_mode::detached;
    bool device_started = false;
    bool stopping = false;
    std::thread clock_thread;
    // Whether the clock's player thread runs. Where none can be started (a
    // process or memory limit), play_music keeps the time itself.
    bool clock_thread_running = false;

    // The time line: rate_hz positions a second. On a device the position is
    // the number of samples it has taken; on the clock it is the clock's time
    // at the player thread's latest wake.
    std::int64_t rate_hz = 0;
    std::int64_t position = 0;
    // What a device that reports its delay had played at its latest report:
    // heard_at_report samples at heard_report_time, or -1 before any report.
    // It plays on in real time from there.
    std::int64_t heard_at_report = -1;
    std::chrono::steady_clock::time_point heard_report_time;
    // When the device was started, and when it last took samples.
    std::chrono::steady_clock::time_point device_start_time;
    std::chrono::steady_clock::time_point last_take_time;
    // The device's time line is bounded by the clock: play_music returns no
    // later than the schedule on the clock from the device's start says. Set
    // when the device stalls, or when it plays to a sink that nobody hears.
    bool clock_bound = false;

    // Tick 0 of the schedule lies at origin; the next element starts at
    // schedule_end_ticks. A new schedule begins whenever the queue has run dry.
    std::int64_t origin = 0;
    std::int64_t schedule_end_ticks = 0;
    element_queue queue;

    // Where play_music may return, or -1 while it is not waiting.
    std::int64_t release_position = -1;

    // How long open_speaker spent looking for a device, on the player's
    // clock: counted into the next tune when that keeps its time on the
    // clock, as when play_music looks itself.
    std::int64_t looking_ns = 0;
};

player_state player;

// Drops every element that has ended by position p; true if any was dropped.
bool drop_ended(std::int64_t p) {
    bool dropped = false;
    while (!player.queue.empty() && player.queue.front().end_position <= p) {
        player.queue.pop();
        dropped = true;
    }
    return dropped;
}

std::int64_t clock_now() { return player.clock->now_ns(); }

// One turn of the player on the clock: the position brought up to the clock,
// the elements that have ended by then dropped, and a wait until the next
// element boundary or the return point, whichever comes first. With an empty
// queue there is nothing to wait for on the clock: the wait is for play_music
// to queue more, on the player thread only.
void turn_clock_player(std::unique_lock<std::mutex>& lock) {
    player.position = clock_now();
    drop_ended(player.position);
    player.wake.notify_all();
    if (player.queue.empty()) {
        if (player.clock_thread_running) {
            player.wake.wait(lock);
        }
        return;
    }
    std::int64_t deadline = player.queue.front().end_position;
    if (player.release_position > player.position && player.release_position < deadline) {
        deadline = player.release_position;
    }
    player.clock->wait_until(lock, deadline);
}

// The player thread: takes the queue against the clock, element boundary by
// element boundary, and lets play_music go at its return point.
void run_clock_player() {
    std::unique_lock lock(player.mutex);
    while (!player.stopping) {
        turn_clock_player(lock);
    }
}

// Waits, with the player's lock held, until done() holds. On the clock
// without a player thread (one that could not be started: a process or
// memory limit), the waiting thread takes the queue against the clock itself,
// with the same timing.
template <typename condition>
void wait_for_player(std::unique_lock<std::mutex>& lock, condition done) {
    if (player.mode != player_mode::clock || player.clock_thread_running) {
        player.wake.wait(lock, done);
        return;
    }
    while (!done()) {
        turn_clock_player(lock);
    }
}

void player_keep_time_on_clock() {
    std::lock_guard lock(player.mutex);
    player.clock_bound = true;
    player.wake.notify_all();
}

// What the device takes its samples from.
const sample_source player_samples = {player_take_samples, player_set_output_delay,
                                      player_keep_time_on_clock};

// Opens the first device that opens, of the test's choice or else of the
// system's; none when one is there but did not answer.
const sound_device* open_first_device(int& rate_hz) {
    std::span<const sound_device* const> devices = system_sound_devices;
    {
        std::lock_guard lock(player.mutex);
        if (!player.chosen_devices.empty()) {
            devices = player.chosen_devices;
        }
    }
    for (const sound_device* device : devices) {
        switch (device->open(&player_samples, &rate_hz)) {
            case device_opening::opened:
                return rate_hz > 0 ? device : nullptr;
            case device_opening::unanswered:
                return nullptr;
            case device_opening::absent:
                break;
        }
    }
    return nullptr;
}

// Attaches the player to a device, or to the clock when there is no usable
// device. Called without the lock: opening a device can take a while.
void attach_player() {
    int device_rate_hz = 0;
    const sound_device* device = open_first_device(device_rate_hz);
    const bool opened = device != nullptr;
    std::lock_guard lock(player.mutex);
    player.device = device;
    player.device_started = false;
    player.stopping = false;
    player.queue.clear();
    player.release_position = -1;
    if (opened) {
        player.mode = player_mode::device;
        player.rate_hz = device_rate_hz;
        player.position = 0;
        player.heard_at_report = -1;
    } else {
        player.mode = player_mode::clock;
        player.rate_hz = nanoseconds_per_second;
        player.position = clock_now();
        try {
            player.clock_thread = std::thread(run_clock_player);
            player.clock_thread_running = true;  // the new thread waits for this lock
        } catch (const std::exception&) {
            player.clock_thread_running = false;
        }
    }
}

// The player's current position: where an element queued now may start.
std::int64_t position_now() {
    return player.mode == player_mode::clock ? clock_now() : player.position;
}

// How far the device has played: what it has taken, or less when it has
// reported that part of that is not heard yet.
std::int64_t heard_position(std::chrono::steady_clock::time_point now) {
    if (player.heard_at_report < 0) {
        return player.position;
    }
    const auto since_report_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - player.heard_report_time)
            .count();
    return std::min(player.position, player.heard_at_report +
                                         since_report_ns * player.rate_hz / nanoseconds_per_second);
}

// When the device will have played the release position, on its latest report.
std::chrono::steady_clock::time_point release_heard_time() {
    return player.heard_report_time +
           std::chrono::nanoseconds((player.release_position - player.heard_at_report) *
                                    nanoseconds_per_second / player.rate_hz);
}

// When the release position is due on the clock, counted from the device's
// start as if it had played every sample in real time since.
std::chrono::steady_clock::time_point release_clock_time() {
    return player.device_start_time +
           std::chrono::nanoseconds(player.release_position * nanoseconds_per_second /
                                    player.rate_hz);
}

// Where play_music may go: the release position has been heard, or, when the
// clock bounds the device, is due on the clock.
bool release_heard() {
    if (player.release_position < 0) {
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    return heard_position(now) >= player.release_position ||
           (player.clock_bound && now >= release_clock_time());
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
        player.wake.wait_until(
            lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline_ns)));
    },
};

void use_player_clock(const player_clock* clock) {
    std::lock_guard lock(player.mutex);
    player.clock = clock != nullptr ? clock : &steady_player_clock;
}

void use_sound_devices(std::span<const sound_device* const> devices) {
    std::lock_guard lock(player.mutex);
    player.chosen_devices = devices;
}

void player_take_samples(std::int16_t* samples, int count) {
    std::lock_guard lock(player.mutex);
    bool changed = false;
    for (int i = 0; i < count; ++i) {
        const std::int64_t p = player.position + i;
        changed = drop_ended(p) || changed;
        std::int16_t value = 0;
        if (!player.stopping && !player.queue.empty()) {
            const queued_element& element = player.queue.front();
            if (element.frequency_hz != 0 && p >= element.start_position) {
                value =
                    tone_sample(element.frequency_hz, element.end_position - element.start_position,
                                player.rate_hz, p - element.start_position);
            }
        }
        samples[i] = value;
    }
    player.position += count;
    player.last_take_time = std::chrono::steady_clock::now();
    if (changed || release_heard()) {
        player.wake.notify_all();
    }
}

void player_set_output_delay(std::int64_t samples) {
    std::lock_guard lock(player.mutex);
    player.heard_at_report =
        player.position - std::clamp<std::int64_t>(samples, 0, player.position);
    player.heard_report_time = std::chrono::steady_clock::now();
    if (release_heard()) {
        player.wake.notify_all();
    }
}

void open_speaker() {
    if (player.mode != player_mode::detached) {
        return;
    }
    const std::int64_t looking_from_ns = clock_now();
    attach_player();
    const std::int64_t looked_ns = clock_now() - looking_from_ns;
    std::lock_guard lock(player.mutex);
    player.looking_ns = looked_ns;
}

void play_music(const char* music) {
    if (count_notes(music) == 0) {
        return;
    }
    // The tune starts now. On the clock, the time spent looking for a device
    // (a sound server that does not answer) counts as played, here or in
    // open_speaker before.
    std::int64_t called_ns = clock_now();
    if (player.mode == player_mode::detached) {
        attach_player();
    }
    std::unique_lock lock(player.mutex);
    called_ns -= std::exchange(player.looking_ns, 0);
    if (player.queue.empty()) {
        player.origin = player.mode == player_mode::clock ? called_ns : position_now();
        player.schedule_end_ticks = 0;
    }
    const std::int64_t release_ticks = release_tick(music, player.schedule_end_ticks);
    player.release_position = player.origin + position_at_tick(release_ticks, player.rate_hz);
    const auto wait_limit = device_wait_limit(release_ticks);

    // A device starts once the whole string is queued, or once the queue is
    // full: it must never find the queue dry before the string is in.
    const auto start_device = [&] {
        if (player.mode == player_mode::device && !player.device_started) {
            player.device_started = true;
            player.clock_bound = false;
            player.device_start_time = std::chrono::steady_clock::now();
            player.last_take_time = player.device_start_time;
            lock.unlock();
            player.device->start();
            lock.lock();
        }
    };
    player.schedule_end_ticks =
        schedule_music(music, player.schedule_end_ticks, [&](const music_element& element) {
            if (player.queue.full()) {
                start_device();
            }
            wait_for_player(lock, [] { return !player.queue.full() || player.stopping; });
            if (player.stopping) {
                return;
            }
            player.queue.push(
                {element.frequency_hz,
                 player.origin + position_at_tick(element.start_ticks, player.rate_hz),
                 player.origin + position_at_tick(element.end_ticks, player.rate_hz)});
            player.wake.notify_all();
        });
    start_device();

    // stop_sound clears the release position: play_music goes then as well,
    // even when it wakes only after stop_sound has finished.
    const auto reached = [] {
        return player.release_position < 0 || release_heard() || player.stopping;
    };
    if (player.mode == player_mode::device) {
        // Woken by the device, when its latest report says that the release
        // position is being heard, when the device has taken nothing for too
        // long, or when the clock says the release position is due.
        while (!reached() && std::chrono::steady_clock::now() < wait_limit) {
            const auto stalled_at = player.last_take_time + device_stall_limit;
            if (!player.clock_bound && std::chrono::steady_clock::now() >= stalled_at) {
                player.clock_bound = true;
                continue;
            }
            // Until the device has taken the release position only its take
            // can bring it nearer.
            auto wake_at = player.heard_at_report < 0 || player.release_position > player.position
                               ? wait_limit
                               : release_heard_time();
            wake_at = std::min(wake_at, player.clock_bound ? release_clock_time() : stalled_at);
            player.wake.wait_until(lock, std::min(wait_limit, wake_at));
        }
    } else {
        wait_for_player(lock, reached);
    }
    player.release_position = -1;
}

void stop_sound() {
    player_mode was;
    {
        std::lock_guard lock(player.mutex);
        was = player.mode;
        player.stopping = true;  // from here on the device hears silence
        player.queue.clear();
        player.release_position = -1;
        player.wake.notify_all();
    }
    if (player.clock_thread.joinable()) {
        player.clock_thread.join();
    }
    if (was == player_mode::device) {
        player.device->close();
    }
    std::lock_guard lock(player.mutex);
    player.mode = player_mode::detached;
    player.clock_thread_running = false;
    player.looking_ns = 0;
    player.stopping = false;
    player.device_started = false;
}
