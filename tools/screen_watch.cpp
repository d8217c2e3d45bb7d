#include "tools/screen_watch.h"

#include <cstdint>

void post_screen_change(screen_watcher& watcher) {
    if (!watcher.change_posted.exchange(true)) {
        watcher.post();
    }
}

void watch_screen(const screen_mapping& screen, screen_watcher& watcher) {
    std::uint32_t seen = 0;
    bool usable = wait_for_screen_change(screen, seen, 0) == screen_file_problem::none;
    // A change made after the viewer's first drawing but before this look is
    // in seen already: drawn once more, it is not missed.
    post_screen_change(watcher);
    auto last_recheck = std::chrono::steady_clock::now();
    while (!watcher.stop.load()) {
        std::uint32_t count = seen;
        const bool now_usable = wait_for_screen_change(screen, count, change_check_interval_ms) ==
                                screen_file_problem::none;
        const auto now = std::chrono::steady_clock::now();
        const bool shown_unusable = watcher.showing_unusable.load();
        // The viewer may not show a change of the file's size yet (it
        // happened between two looks), or a broken file may have been mended
        // without a change of the counter.
        const bool missed = !now_usable && !shown_unusable;
        const bool recheck = shown_unusable && now - last_recheck >= unusable_recheck_interval;
        if (now_usable != usable || count != seen || missed || recheck) {
            last_recheck = now;
            post_screen_change(watcher);
        }
        usable = now_usable;
        seen = count;
    }
}
