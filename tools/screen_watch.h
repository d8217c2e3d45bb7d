// Watching a screen file for the viewers (the window and the terminal view).
// A watcher thread sleeps on the change counter and tells the viewer when it
// moves. A writer that wakes the watchers (shapegen does) is seen at once;
// one that only increments the counter, within a display frame. A file that
// becomes unusable (shortened, or no longer a screen file) is reported too,
// and looked at again every so often while the viewer shows it unusable,
// until it is whole.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

#include "platform/host/screen_file.h"

inline constexpr int change_check_interval_ms = 16;
inline constexpr auto unusable_recheck_interval = std::chrono::milliseconds(100);

struct screen_watcher {
    std::atomic<bool> stop{false};
    // A change told and not yet taken: changes in between are one.
    std::atomic<bool> change_posted{false};
    // Set by the viewer while it shows the file as unusable.
    std::atomic<bool> showing_unusable{false};
    // Tells the viewer, from the watching thread.
    std::function<void()> post;
};

// Tells the viewer of a change unless it has one to take already.
void post_screen_change(screen_watcher& watcher);

// The viewer takes the change it was told of, before it looks at the file.
inline void take_screen_change(screen_watcher& watcher) { watcher.change_posted.store(false); }

// The watching thread's work, until watcher.stop is set.
void watch_screen(const screen_mapping& screen, screen_watcher& watcher);
