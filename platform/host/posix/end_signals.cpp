#include "platform/host/posix/end_signals.h"

#include <atomic>

#include <pthread.h>

namespace {

// The holders' nesting depth and the mask from before the outermost hold,
// owned by this file. Main thread only.
struct held_signals_state {
    int hold_depth = 0;
    sigset_t mask_before_hold{};
};

held_signals_state held_signals;

}  // namespace

sigset_t end_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : end_signals) {
        sigaddset(&set, signal_number);
    }
    return set;
}

void release_all_holds() {
    if (held_signals.hold_depth > 0) {
        held_signals.hold_depth = 0;
        pthread_sigmask(SIG_SETMASK, &held_signals.mask_before_hold, nullptr);
    }
}

void end_signals_held::hold() {
    if (held_signals.hold_depth++ == 0) {
        const sigset_t set = end_signal_set();
        pthread_sigmask(SIG_BLOCK, &set, &held_signals.mask_before_hold);
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void end_signals_held::release() {
    // Everything stored meanwhile is in memory before a signal can come.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (held_signals.hold_depth > 0 && --held_signals.hold_depth == 0) {
        pthread_sigmask(SIG_SETMASK, &held_signals.mask_before_hold, nullptr);
    }
}
