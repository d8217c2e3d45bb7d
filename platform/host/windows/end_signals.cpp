#include "platform/host/windows/end_signals.h"

#include <atomic>

#include <windows.h>

namespace {

// One lock that the main thread holds while a part is held, and that the
// control handler takes for good before it ends the run. A critical section
// may be entered again by the thread that holds it, so holders nest. Owned
// by this file; nothing to destroy, so a handler may run at any time.
struct held_events_state {
    CRITICAL_SECTION lock;
    // The main thread's nesting depth. Main thread only.
    int hold_depth = 0;

    held_events_state() { InitializeCriticalSection(&lock); }
};

held_events_state held_events;

}  // namespace

void release_all_holds() {
    while (held_events.hold_depth > 0) {
        --held_events.hold_depth;
        LeaveCriticalSection(&held_events.lock);
    }
}

void end_signals_held::hold() {
    EnterCriticalSection(&held_events.lock);
    ++held_events.hold_depth;
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void end_signals_held::release() {
    // Everything stored meanwhile is in memory before the handler runs.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (held_events.hold_depth > 0) {
        --held_events.hold_depth;
        LeaveCriticalSection(&held_events.lock);
    }
}

void take_over_the_end() { EnterCriticalSection(&held_events.lock); }
