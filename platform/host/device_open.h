// A sound device's open, made on a thread of its own so that the wait for it
// is bounded: an open that connects to a sound server first (alsa-lib's
// through a server's plugin, waveOut's under Wine) may never return. What the
// open came to is kept with the device, under the device's own mutex, and
// its close goes through the same states.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/host/sound_device.h"

enum class open_state { none, opening, opened, closing, failed, unanswered };

struct device_open {
    open_state state = open_state::none;
    // The opener gave up waiting: a late open closes what it opened.
    bool abandoned = false;
};

// With lock held on the device's mutex: what the device's open comes to.
// From none, runs open on a thread of its own and waits on settled, at most
// timeout, for it to call settle_open. A device that failed once is not
// tried again, one that did not answer is not waited for again. No thread
// to be had (a process or memory limit): absent, and the state none.
template <typename Open>
device_opening open_on_thread(std::unique_lock<std::mutex>& lock, std::condition_variable& settled,
                              device_open& device, Open open, std::chrono::milliseconds timeout) {
    switch (device.state) {
        case open_state::opened:
            return device_opening::opened;
        case open_state::failed:
            return device_opening::absent;
        case open_state::none:
            break;
        case open_state::opening:
        case open_state::closing:  // the last close has not let the device go
        case open_state::unanswered:
            return device_opening::unanswered;
    }
    try {
        std::thread(open).detach();
    } catch (const std::exception&) {
        return device_opening::absent;
    }
    device.state = open_state::opening;
    if (!settled.wait_for(lock, timeout, [&] { return device.state != open_state::opening; })) {
        device.abandoned = true;
        device.state = open_state::unanswered;
        return device_opening::unanswered;
    }
    return device.state == open_state::opened ? device_opening::opened : device_opening::absent;
}

// On the open's thread, with the device's lock held, once the open came to
// opened or not: true when the waiter is told; false when it gave up
// waiting, and what was opened is the thread's to close.
inline bool settle_open(std::condition_variable& settled, device_open& device, bool opened) {
    if (device.abandoned) {
        return false;
    }
    device.state = opened ? open_state::opened : open_state::failed;
    settled.notify_all();
    return true;
}
