// What ends the program from outside (on POSIX the signals SIGINT, SIGTERM
// and SIGHUP; on Windows the console's control events), held back where the
// program must not be cut short. Each host carries out the hold in its own
// end_signals.cpp; how the program ends, in its order, is in run_end.cpp, and
// how what comes from outside ends it, in each host's runtime.cpp.
#pragma once

// Lets what was held through, whatever the depth of the holders: the error
// report does not come back to them. Main thread only.
void release_all_holds();

// Holds back the end while it lives: one that comes meanwhile takes effect
// when the outermost holder goes (or when the error report reaches its key
// prompt). A record transfer or a change of the screen is never cut short.
// Main thread only. What was stored before the holder goes is in memory
// before the end can act on it (the host's hold and release are fences).
class end_signals_held {
public:
    end_signals_held() { hold(); }
    ~end_signals_held() { release(); }
    end_signals_held(const end_signals_held&) = delete;
    end_signals_held& operator=(const end_signals_held&) = delete;

private:
    static void hold();
    static void release();
};
