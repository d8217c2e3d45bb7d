// The console control events that end the program (Ctrl+C, Ctrl+Break, the
// console closed, the user logging off, the system shutting down), held back
// where the program must not be cut short, as the POSIX host holds its end
// signals. Windows runs the control handler on a thread of its own: the
// handler waits for the holder to finish before it ends the run. How the
// program ends, in its order, is in runtime.cpp.
#pragma once

#include <atomic>

// Lets the held events through, whatever the depth of the holders: the error
// report does not come back to them. Main thread only.
void release_all_holds();

// Holds back the control events while it lives: one that comes meanwhile
// takes effect when the outermost holder goes (or when the error report
// reaches its key prompt). A record transfer, a change of the record's file
// handle or a change of the screen is never cut short by one. Main thread
// only.
class end_signals_held {
public:
    end_signals_held() {
        hold();
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
    ~end_signals_held() {
        // Everything stored meanwhile is in memory before the handler runs.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        release();
    }
    end_signals_held(const end_signals_held&) = delete;
    end_signals_held& operator=(const end_signals_held&) = delete;

private:
    static void hold();
    static void release();
};

// For the control handler's thread: waits until no holder is left, then keeps
// the main thread out of every held part for good, so that the main thread
// stops at its next one. Does not return while another thread has it: to a
// second event's handler, or while the main thread writes the run log's line,
// the process ends first.
void take_over_the_end();
