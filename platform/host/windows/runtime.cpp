#include "platform/runtime.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/host/key_prompt.h"
#include "platform/host/run_log_line.h"
#include "platform/host/windows/end_signals.h"
#include "platform/host/windows/run_log_end.h"
#include "platform/host/video_end.h"
#include "platform/sound.h"

// Program start and end on Windows, in the POSIX host's order. Windows has
// console control events where POSIX has end signals, and runs their handler
// on a thread of its own while the main thread goes on: the handler first
// waits for any held part (a record transfer, the record's handle changing, a
// change of the screen) to end and keeps the main thread out of the next one,
// then puts back what the run changed and ends the process.
//
// A standard handle that the caller left closed needs nothing: Windows never
// gives its place to a file the run opens, and the report to it is lost.

namespace {

// How Windows' own handler ends a console program on Ctrl+C: the caller sees
// the same status whichever event stopped the run.
constexpr UINT control_event_exit_status = 0xC000013AU;  // STATUS_CONTROL_C_EXIT

// The end of a run, in its order: the files closed, the sound silenced, the
// error report's key prompt (when the run failed and the console is
// interactive), the display given back, the run log's line, the exit. Each
// part does nothing when the run never took it over.
[[noreturn]] void finish_run(int exit_status) {
    close_all_files();
    stop_sound();
    if (exit_status != 0) {
        // A failure inside a transfer never returns to it: an event held back
        // there may end the run from here on, the key prompt included.
        release_all_holds();
        if (console_is_interactive()) {
            wait_for_key("\r\nHit any key to return to system", keep_display_answering);
            write_console("\r\n");
        }
    }
    set_display_back();
    // Held until the process ends: an event from here on changes neither the
    // log's line nor the exit status.
    const end_signals_held held;
    write_run_log_end(exit_status);
    // Ended at once, as std::_Exit ends a POSIX process: everything of the
    // run is closed and written by now, and the libraries' own ends (a sound
    // driver's thread among them: under Wine its end can crash the process
    // after the tune) have nothing left to do for it.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_status));
    std::_Exit(exit_status);  // not reached
}

// The end of a run that a console control event cuts short, on the handler's
// thread: the console and the display given back, the files closed, the run
// log's line, and the process ended. The sound and the program's window end
// with the process. Ctrl+C keeps its meaning at the key prompt.
BOOL WINAPI end_on_control_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            break;
        default:
            return FALSE;  // not one that ends the run: the next handler's
    }
    take_over_the_end();
    restore_console_on_signal();
    set_display_back_on_signal();
    close_all_files();
    write_run_log_on_control_event(event);
    // At once, as a signal ends a POSIX process: nothing of the main thread's,
    // which may stand anywhere outside the held parts, runs any more.
    TerminateProcess(GetCurrentProcess(), control_event_exit_status);
    return TRUE;  // not reached
}

}  // namespace

void start_program() {
    start_run_log();
    // A caller that started the run with Ctrl+C ignored (a new process
    // group) keeps it so: Windows then never hands the event to a handler.
    SetConsoleCtrlHandler(end_on_control_event, TRUE);
}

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
