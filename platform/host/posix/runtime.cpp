#include "platform/runtime.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"
#include "platform/host/key_prompt.h"
#include "platform/host/posix/end_signals.h"
#include "platform/host/posix/run_log_end.h"
#include "platform/host/run_end.h"
#include "platform/host/video_end.h"

namespace {

// How the program ends, owned by this file. Written by the main thread only.
struct program_end_state {
    // The thread that runs the program; the player and the audio device have
    // threads of their own.
    pid_t main_thread = 0;
};

program_end_state ending;

// A closed standard stream gets /dev/null, or failing that a descriptor that
// can neither be read nor written.
void open_missing_standard_streams() {
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // open takes the lowest free number, which is this one.
        int opened = open("/dev/null", O_RDWR | O_NOCTTY);
        if (opened < 0) {
            opened = open("/", O_PATH);
        }
        if (opened >= 0 && opened != stream) {
            close(opened);
        }
    }
}

// The end of a run that a signal cuts short, async-signal-safe throughout:
// the console and the display given back, the files closed, the run log's
// line, and the process ended by the same signal. The sound needs nothing
// here: the audio device and the player's queue end with the process, and
// the display's window too.
void end_on_signal(int signal_number) {
    if (gettid() != ending.main_thread) {
        // Another thread caught it: the main thread acts, once it is not in
        // the middle of a transfer.
        const int saved_errno = errno;
        tgkill(getpid(), ending.main_thread, signal_number);
        errno = saved_errno;
        return;
    }
    restore_console_on_signal();
    set_display_back_on_signal();
    close_all_files();  // close() is async-signal-safe
    write_run_log_on_signal(signal_number);

    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);
    sigset_t this_signal;
    sigemptyset(&this_signal);
    sigaddset(&this_signal, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &this_signal, nullptr);
    _exit(128 + signal_number);  // not reached: the signal ends the process
}

void lose_only_the_text(int) {}

// A write to a closed pipe on standard output or standard error fails with
// EPIPE instead of ending the process: a caller that stopped reading loses the
// text, and the run ends as it would have. A handler that does nothing rather
// than SIG_IGN, so that a program started from here gets the default back; a
// caller's SIG_IGN stays.
void keep_running_on_closed_pipes() {
    struct sigaction inherited {};
    sigaction(SIGPIPE, nullptr, &inherited);
    if (inherited.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = lose_only_the_text;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}

void install_end_signal_handlers() {
    ending.main_thread = gettid();
    struct sigaction action {};
    action.sa_handler = end_on_signal;
    action.sa_mask = end_signal_set();
    action.sa_flags = SA_RESTART;
    for (const int signal_number : end_signals) {
        struct sigaction inherited {};
        sigaction(signal_number, nullptr, &inherited);
        if (inherited.sa_handler != SIG_IGN) {
            sigaction(signal_number, &action, nullptr);
        }
    }
}

}  // namespace

// Without the C++ library's own end (static destructors, atexit handlers,
// stdio's buffers): everything of the run is closed and written by now, and
// the end signals stay held to the last.
void end_process(int exit_status) { std::_Exit(exit_status); }

// The run log's name and the end signals' handlers come first, so that a
// signal from the first moment of the program's own code on is logged; one
// that comes before it (while the system loads the program) ends the process
// before anything was read or written, and leaves no line.
void start_program() {
    start_run_log();
    install_end_signal_handlers();
    open_missing_standard_streams();
    keep_running_on_closed_pipes();
}
