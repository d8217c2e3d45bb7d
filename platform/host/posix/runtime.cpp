#include "platform/runtime.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/console.h"
#include "platform/host/posix/console.h"
#include "platform/host/posix/program_end.h"
#include "platform/host/posix/run_log_end.h"

namespace {

constexpr int end_signals[] = {SIGINT, SIGTERM, SIGHUP};

// How the program ends, owned by this file. Written by the main thread only.
struct program_end_state {
    // The thread that runs the program; the player and the audio device have
    // threads of their own.
    pid_t main_thread = 0;
    // end_signals_held: the nesting depth and the mask from before the
    // outermost hold.
    int hold_depth = 0;
    sigset_t mask_before_hold{};
    // The registered end actions, by part, in the order they are carried
    // out; each written before its part has anything to put back.
    end_actions registered_actions[3] = {};
};

program_end_state ending;

end_actions& actions_of(end_part part) { return ending.registered_actions[static_cast<int>(part)]; }

void carry_out_at_end(end_part part) {
    if (const auto action = actions_of(part).at_end; action != nullptr) {
        action();
    }
}

void carry_out_on_signal(end_part part) {
    if (const auto action = actions_of(part).on_signal; action != nullptr) {
        action();
    }
}

void nothing_to_service() {}

sigset_t end_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : end_signals) {
        sigaddset(&set, signal_number);
    }
    return set;
}

// Lets the held signals through, whatever the depth: the error report does
// not come back to the holders.
void release_all_holds() {
    if (ending.hold_depth > 0) {
        ending.hold_depth = 0;
        pthread_sigmask(SIG_SETMASK, &ending.mask_before_hold, nullptr);
    }
}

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

// Async-signal-safe throughout: restores what the run changed and ends the
// process by the same signal. The sound needs nothing here: the audio device
// and the player's queue end with the process, and the display's window too.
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
    carry_out_on_signal(end_part::display);
    carry_out_on_signal(end_part::files);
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

void register_end_actions(end_part part, const end_actions& actions) { actions_of(part) = actions; }

void start_program() {
    open_missing_standard_streams();
    keep_running_on_closed_pipes();
    start_run_log();
    install_end_signal_handlers();
}

void end_signals_held::hold() {
    if (ending.hold_depth++ == 0) {
        const sigset_t set = end_signal_set();
        pthread_sigmask(SIG_BLOCK, &set, &ending.mask_before_hold);
    }
}

void end_signals_held::release() {
    if (ending.hold_depth > 0 && --ending.hold_depth == 0) {
        pthread_sigmask(SIG_SETMASK, &ending.mask_before_hold, nullptr);
    }
}

void fail_run(const char* message, code_address where) {
    char location[64];
    std::snprintf(location, sizeof location, " in module SHAPEGEN at address %04X:%04X\r\n",
                  static_cast<unsigned>(where.segment), static_cast<unsigned>(where.offset));
    log_run_failure(message, where);
    write_console("\r\n");
    write_console(message);
    write_console(location);
    carry_out_at_end(end_part::files);
    carry_out_at_end(end_part::sound);
    // A failure inside a transfer never returns to it: a signal held back
    // there may end the run from here on, the key prompt included.
    release_all_holds();
    if (console_is_interactive()) {
        const auto service = actions_of(end_part::display).while_waiting;
        wait_for_key("\r\nHit any key to return to system",
                     service != nullptr ? service : nothing_to_service);
        write_console("\r\n");
    }
    carry_out_at_end(end_part::display);
    exit_after_run_log(1);
}

void end_program() {
    carry_out_at_end(end_part::files);
    carry_out_at_end(end_part::sound);
    carry_out_at_end(end_part::display);
    exit_after_run_log(0);
}
