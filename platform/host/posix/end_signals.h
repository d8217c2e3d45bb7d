// The signals that end the program (SIGINT, SIGTERM, SIGHUP), held back
// where the program must not be cut short. How the program ends, in its
// order, is in runtime.cpp.
#pragma once

#include <signal.h>

#include <atomic>

inline constexpr int end_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The end signals as a set, for a mask or a handler's sa_mask.
sigset_t end_signal_set();

// Lets the held signals through, whatever the depth of the holders: the error
// report does not come back to them.
void release_all_holds();

// Holds back SIGINT, SIGTERM and SIGHUP while it lives: one that comes
// meanwhile takes effect when the outermost holder goes (or when the error
// report reaches its key prompt). A record transfer or a change of the screen
// is never cut short by a signal. Main thread only.
class end_signals_held {
public:
    end_signals_held() {
        hold();
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    ~end_signals_held() {
        // Everything stored meanwhile is in memory before a signal can come.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        release();
    }
    end_signals_held(const end_signals_held&) = delete;
    end_signals_held& operator=(const end_signals_held&) = delete;

private:
    static void hold();
    static void release();
};
