#include "platform/host/posix/alsa/audio_alsa.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <exception>
#include <thread>
#include <utility>

#include "platform/host/device_open.h"
#include "platform/host/posix/audio_choice.h"
#include "platform/host/posix/loader/loaded_library.h"
#include "platform/host/real_time_pace.h"

namespace {

constexpr int device_rate_hz = 48000;
constexpr int write_samples = 480;  // 10 ms a write
// The device's buffer. What it holds is bounded by the lead below; the buffer
// leaves room for a device that rounds it.
constexpr unsigned buffer_us = 40'000;
// At most this far ahead of the clock: a device that takes samples at once
// (a file, the null device) must not take what the return point cuts, 65 ms
// after it, before the program ends.
constexpr int lead_samples = 960;  // 20 ms
// The device plays this much silence before the tune: ALSA's default may be a
// sound server's plugin, and a server mixes a new stream into the block it
// has already worked out, so that the stream's start can go unheard (seen:
// 2 ms of the first tone through PulseAudio's ALSA plugin). The schedule
// counts from the tune's first sample, and the run does not wait for the
// silence on a device that takes it at once.
constexpr int lead_in_samples = 960;  // 20 ms
// The writer wakes when the next 10 ms are due, and at the latest after this
// to look for room.
constexpr auto room_wait = std::chrono::milliseconds(5);
// alsa-lib's open is synchronous and, through a sound server's plugin,
// connects to the server first. One that has not opened within this time is
// taken as stuck: the tune keeps its time on the clock.
constexpr auto open_timeout = std::chrono::milliseconds(400);
// How long the close waits at most for the writer and the device to let go.
constexpr auto close_timeout = std::chrono::milliseconds(200);

#define SHAPEGEN_ALSA_SYMBOLS(SYMBOL)               \
    SYMBOL(snd_, lib_error_set_handler)             \
    SYMBOL(snd_, pcm_open)                          \
    SYMBOL(snd_, pcm_set_params)                    \
    SYMBOL(snd_, pcm_sw_params_malloc)              \
    SYMBOL(snd_, pcm_sw_params_free)                \
    SYMBOL(snd_, pcm_sw_params_current)             \
    SYMBOL(snd_, pcm_sw_params_set_start_threshold) \
    SYMBOL(snd_, pcm_sw_params)                     \
    SYMBOL(snd_, pcm_avail_update)                  \
    SYMBOL(snd_, pcm_writei)                        \
    SYMBOL(snd_, pcm_delay)                         \
    SYMBOL(snd_, pcm_recover)                       \
    SYMBOL(snd_, pcm_drop)                          \
    SYMBOL(snd_, pcm_close)

struct alsa_library {
    static constexpr library_file file{"libasound.so.2", RTLD_NOW | RTLD_LOCAL};
    SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_ALSA_SYMBOLS)
};

alsa_library alsa;

// The device, owned by this file. The opener's thread, the writer thread, the
// closer's thread and a late open share it under mutex.
struct alsa_device {
    std::mutex mutex;
    std::condition_variable settled;  // the open, the writer's end, the close
    std::condition_variable wake;     // the writer
    device_open open;
    snd_pcm_t* pcm = nullptr;

    const sample_source* source = nullptr;
    bool writing = false;
    bool writer_running = false;
    std::thread writer;
    real_time_pace pace{device_rate_hz, lead_samples};
    std::int64_t taken = 0;
    // Taken from the player, not yet all written.
    std::int16_t pending[write_samples] = {};
    int pending_from = write_samples;
};

// Never destroyed: an open or a close that comes too late may still finish
// while the program ends.
alsa_device& device = *new alsa_device;

void say_nothing(const char*, int, const char*, int, const char*, ...) {}

bool load_alsa() {
    static const bool loaded = [] {
        if (!load_library(alsa)) {
            return false;
        }
        // alsa-lib writes every failed step of its configuration to standard
        // error ("ALSA lib confmisc.c:855:(parse_card) cannot find card '0'"
        // and more on a machine without a sound card). Standard error stays
        // the controller's.
        alsa.lib_error_set_handler(say_nothing);
        return true;
    }();
    return loaded;
}

// Mono 16-bit at 48000 Hz, converted by alsa-lib where the hardware wants
// another format; playing from the first write on.
bool configure(snd_pcm_t* pcm) {
    if (alsa.pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                            device_rate_hz, 1, buffer_us) < 0) {
        return false;
    }
    snd_pcm_sw_params_t* software = nullptr;
    if (alsa.pcm_sw_params_malloc(&software) < 0) {
        return false;
    }
    const bool set = alsa.pcm_sw_params_current(pcm, software) == 0 &&
                     alsa.pcm_sw_params_set_start_threshold(pcm, software, 1) == 0 &&
                     alsa.pcm_sw_params(pcm, software) == 0;
    alsa.pcm_sw_params_free(software);
    return set;
}

// On a thread of its own, so that the opener's wait is bounded.
void open_pcm() {
    snd_pcm_t* pcm = nullptr;
    bool opened = alsa.pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) == 0;
    if (opened && !configure(pcm)) {
        alsa.pcm_close(pcm);
        opened = false;
    }
    std::lock_guard lock(device.mutex);
    if (!settle_open(device.settled, device.open, opened)) {
        if (opened) {
            alsa.pcm_close(pcm);
        }
        return;
    }
    device.pcm = opened ? pcm : nullptr;
}

// Writes what the player has handed over and what is due, as far as the
// device has room. False when the device has failed. With the lock held;
// never waits.
bool write_due() {
    snd_pcm_sframes_t room = alsa.pcm_avail_update(device.pcm);
    if (room < 0) {
        return alsa.pcm_recover(device.pcm, static_cast<int>(room), 1) == 0;
    }
    bool written = false;
    const auto now = real_time_pace::clock::now();
    for (;;) {
        if (device.pending_from == write_samples) {
            if (device.pace.allowed(now, device.taken) < write_samples) {
                break;
            }
            device.source->take_samples(device.pending, write_samples);
            device.taken += write_samples;
            device.pending_from = 0;
        }
        const auto count = std::min<snd_pcm_sframes_t>(room, write_samples - device.pending_from);
        if (count == 0) {
            break;
        }
        const snd_pcm_sframes_t wrote =
            alsa.pcm_writei(device.pcm, device.pending + device.pending_from,
                            static_cast<snd_pcm_uframes_t>(count));
        if (wrote == -EAGAIN) {
            break;
        }
        if (wrote < 0) {
            return alsa.pcm_recover(device.pcm, static_cast<int>(wrote), 1) == 0;
        }
        device.pending_from += static_cast<int>(wrote);
        room -= wrote;
        written = true;
    }
    if (written) {
        snd_pcm_sframes_t held = 0;
        if (alsa.pcm_delay(device.pcm, &held) < 0) {
            held = 0;
        }
        const std::int64_t unwritten = write_samples - device.pending_from;
        device.source->set_output_delay(
            device.pace.unheard(now, device.taken, static_cast<std::int64_t>(held) + unwritten));
    }
    return true;
}

// The writer thread: writes while the device is writing.
void run_writer() {
    std::unique_lock lock(device.mutex);
    while (device.writing && write_due()) {
        const auto due = device.pace.due(device.taken, write_samples);
        device.wake.wait_until(lock, std::min(due, real_time_pace::clock::now() + room_wait));
    }
    device.writer_running = false;
    device.settled.notify_all();
}

device_opening open_device(const sample_source* source, int* rate_hz) {
    const audio_output chosen = chosen_audio_output();
    if (chosen != audio_output::any && chosen != audio_output::alsa) {
        return device_opening::absent;
    }
    if (!load_alsa()) {
        return device_opening::absent;
    }
    std::unique_lock lock(device.mutex);
    const device_opening opening =
        open_on_thread(lock, device.settled, device.open, open_pcm, open_timeout);
    if (opening != device_opening::opened) {
        return opening;
    }
    device.source = source;
    device.taken = 0;
    device.pending_from = write_samples;
    *rate_hz = device_rate_hz;
    return device_opening::opened;
}

void start_device() {
    std::lock_guard lock(device.mutex);
    device.writing = true;
    device.writer_running = true;
    // The tune's time starts once the device has played the silence it
    // holds: at once on a device that takes it at once (a file).
    static const std::int16_t silence[lead_in_samples] = {};
    snd_pcm_sframes_t held = 0;
    if (alsa.pcm_writei(device.pcm, silence, lead_in_samples) <= 0 ||
        alsa.pcm_delay(device.pcm, &held) < 0) {
        held = 0;
    }
    held = std::clamp<snd_pcm_sframes_t>(held, 0, lead_in_samples);
    device.pace.start(real_time_pace::clock::now() +
                      std::chrono::nanoseconds(held * 1'000'000'000 / device_rate_hz));
    try {
        device.writer = std::thread(run_writer);
    } catch (const std::exception&) {
        // No thread to write with: the tune keeps its time on the clock, and
        // the device, open, plays nothing.
        device.writer_running = false;
        device.source->keep_time_on_clock();
    }
}

// On a thread of its own, so that the close's wait is bounded: drops what the
// device still holds and lets it go.
void close_pcm(snd_pcm_t* pcm) {
    alsa.pcm_drop(pcm);
    alsa.pcm_close(pcm);
    std::lock_guard lock(device.mutex);
    device.open.state = open_state::none;
    device.settled.notify_all();
}

// The player already hands the device only silence. The device stops taking
// it and is closed, without waiting for what it still holds to play out, and
// within close_timeout: a device stuck in a call is left to the program's end.
void close_device() {
    std::unique_lock lock(device.mutex);
    device.writing = false;
    device.wake.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + close_timeout;
    if (!device.settled.wait_until(lock, deadline, [] { return !device.writer_running; })) {
        device.writer.detach();
        return;
    }
    if (device.writer.joinable()) {
        device.writer.join();
    }
    if (device.open.state != open_state::opened) {
        return;
    }
    device.open.state = open_state::closing;
    device.source = nullptr;
    snd_pcm_t* const pcm = std::exchange(device.pcm, nullptr);
    try {
        std::thread(close_pcm, pcm).detach();
    } catch (const std::exception&) {
        // No thread to bound the close with: the device is left to the
        // program's end.
        device.open.state = open_state::none;
        return;
    }
    device.settled.wait_until(lock, deadline,
                              [] { return device.open.state != open_state::closing; });
}

}  // namespace

const sound_device alsa_sound_device = {open_device, start_device, close_device};
