// What the host puts back when the program ends, whichever way it ends: each
// subsystem registers its part when it first takes something over, and the
// runtime (runtime.h) carries the parts out in a fixed order.
#pragma once

#include <atomic>

// The order of the parts: files are closed, then the sound is silenced, then
// (after the error report's key prompt, if any) the display is set back.
enum class end_part { files, sound, display };

struct end_actions {
    // At a normal end and after an error report.
    void (*at_end)();
    // From the handler of a signal that ends the run: async-signal-safe. Null
    // when the process's end is enough.
    void (*on_signal)();
    // Called often while the error report waits for a key. Null for none.
    void (*while_waiting)();
};

// Registers (or registers again, harmlessly) the actions of one part.
void register_end_actions(end_part part, const end_actions& actions);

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
