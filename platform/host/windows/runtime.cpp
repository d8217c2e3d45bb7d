#include "platform/runtime.h"

#include <windows.h>

#include <cstdlib>

#include "platform/files.h"
#include "platform/host/key_prompt.h"
#include "platform/host/run_end.h"
#include "platform/host/video_end.h"
#include "platform/host/windows/end_signals.h"
#include "platform/host/windows/run_log_end.h"

// Program start, the exit and the end by a console control event on Windows;
// the end of a run in its order is both hosts' (platform/host/run_end.cpp).
// Windows has console control events where POSIX has end signals, and runs
// their handler on a thread of its own while the main thread goes on: the
// handler first waits for any held part (a record transfer, the record's
// handle changing, a change of the screen) to end and keeps the main thread
// out of the next one, then puts back what the run changed and ends the
// process.
//
// A standard handle that the caller left closed needs nothing: Windows never
// gives its place to a file the run opens, and the report to it is lost.

namespace {

// How Windows' own handler ends a console program on Ctrl+C: the caller sees
// the same status whichever event stopped the run.
constexpr UINT control_event_exit_status = 0xC000013AU;  // STATUS_CONTROL_C_EXIT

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

// Ended at once, as std::_Exit ends a POSIX process: everything of the run is
// closed and written by now, and the libraries' own ends (a sound driver's
// thread among them: under Wine its end can crash the process after the tune)
// have nothing left to do for it.
void end_process(int exit_status) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_status));
    std::_Exit(exit_status);  // not reached
}

void start_program() {
    start_run_log();
    // A caller that started the run with Ctrl+C ignored (a new process
    // group) keeps it so: Windows then never hands the event to a handler.
    SetConsoleCtrlHandler(end_on_control_event, TRUE);
}
