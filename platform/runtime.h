// Program start and end, the error report, and the signals that end a run.
#pragma once

#include <atomic>
#include <cstdint>

// A fixed code location, written in the error report as SSSS:OOOO.
struct code_address {
    std::uint16_t segment;
    std::uint16_t offset;
};

// The error report: the message and location on standard output, files closed,
// sound stopped, the key prompt when the console is interactive, the display
// restored; then the run log's line, if there is a log, and the process exits
// with status 1.
[[noreturn]] void fail_run(const char* message, code_address where);

// Normal end: files closed, sound stopped, display restored, the run log's
// line, exit status 0.
[[noreturn]] void end_program();

// First of all: a standard input, output or error that the caller left closed
// is opened on /dev/null, so that no file of the run takes its number (the
// error report would go into a record). And SIGINT, SIGTERM and SIGHUP, unless
// the caller has them ignored, end the run by that same signal once the
// terminal and the display are put back, the file is closed and the run log
// has its line.
void start_program();

// Holds back SIGINT, SIGTERM and SIGHUP while it lives: one that comes
// meanwhile takes effect when the outermost holder goes (or when the error
// report reaches its key prompt). A record transfer or a change of the screen
// is never cut short by a signal.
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
