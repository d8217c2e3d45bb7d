// The error report and the normal end of a run, in their order, on every
// host (run_end.h).
#include "platform/host/run_end.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/host/end_signals_held.h"
#include "platform/host/key_prompt.h"
#include "platform/host/run_log_line.h"
#include "platform/host/video_end.h"
#include "platform/runtime.h"
#include "platform/sound.h"

namespace {

// The end of a run, in its order: the files closed, the sound silenced, the
// error report's key prompt (when the run failed and the console is
// interactive), the display given back, the run log's line, the exit. Each
// part does nothing when the run never took it over.
[[noreturn]] void finish_run(int exit_status) {
    close_all_files();
    stop_sound();
    if (exit_status != 0) {
        // A failure inside a transfer never returns to it: a signal or a
        // control event held back there may end the run from here on, the key
        // prompt included.
        release_all_holds();
        if (console_is_interactive()) {
            wait_for_key("\r\nHit any key to return to system", keep_display_answering);
            write_console("\r\n");
        }
    }
    set_display_back();
    // Held until the process ends: a signal or a control event from here on
    // changes neither the log's line nor the exit status.
    const end_signals_held held;
    write_run_log_end(exit_status);
    end_process(exit_status);
}

}  // namespace

void fail_run(const char* message, code_address where) {
    char location[64];
    std::snprintf(location, sizeof location, " in module SHAPEGEN at address %04X:%04X\r\n",
                  static_cast<unsigned>(where.segment), static_cast<unsigned>(where.offset));
    log_run_failure(message, where);
    write_console("\r\n");
    write_console(message);
    write_console(location);
    finish_run(1);
}

void end_program() { finish_run(0); }
