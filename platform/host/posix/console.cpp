#include "platform/console.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/host/key_prompt.h"
#include "platform/host/posix/file_io.h"

void write_console(const char* text) {
    // Nowhere to write: the report is lost, the run still ends.
    write_all(STDOUT_FILENO, text, std::strlen(text));
}

bool console_is_interactive() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }

// POSIX text ends its lines in LF, as the text already does.
void write_console_lines(const char* text) { write_console(text); }

namespace {

constexpr int pause_before_key_ms = 300;
constexpr int display_service_interval_ms = 15;

// The terminal as it was before the key wait, for a signal that comes during
// it, and whether the wait has the terminal changed; the wait's own modes, for
// a continue after a stop (a shell that stops the run sets the terminal back
// to its own modes). Owned by this file.
struct key_wait_state {
    termios terminal_before_wait{};
    termios terminal_during_wait{};
    std::atomic<bool> terminal_changed{false};
    // Set while the wait's modes are the ones to put back on SIGCONT.
    std::atomic<bool> wait_modes_in_force{false};
    struct sigaction continue_action_before_wait {};
};

key_wait_state key_wait;
static_assert(std::atomic<bool>::is_always_lock_free);

// SIGCONT: the run was stopped at the prompt (Ctrl-Z) and is continued (fg).
// Puts the wait's modes back, when the run has the terminal: in the
// background, it gets them once it is brought to the foreground, by the
// SIGCONT that comes then. Async-signal-safe.
void restore_wait_modes_on_continue(int) {
    const int saved_errno = errno;
    if (key_wait.wait_modes_in_force && tcgetpgrp(STDIN_FILENO) == getpgrp()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &key_wait.terminal_during_wait);
    }
    errno = saved_errno;
}

void catch_continue_during_wait() {
    struct sigaction action {};
    action.sa_handler = restore_wait_modes_on_continue;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &action, &key_wait.continue_action_before_wait);
}

// Between looks at standard input. The SIGCONT handler puts the wait's modes
// back at once; this catches a shell that sets its own modes only after it has
// continued the run, while the run has the terminal.
void keep_wait_modes() {
    termios now{};
    if (key_wait.wait_modes_in_force && tcgetattr(STDIN_FILENO, &now) == 0 &&
        (now.c_lflag & (ICANON | ECHO)) != 0 && tcgetpgrp(STDIN_FILENO) == getpgrp()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &key_wait.terminal_during_wait);
    }
}

// Waits for input on standard input, calling while_waiting between looks.
void wait_for_input(int timeout_ms, void (*while_waiting)()) {
    for (int waited_ms = 0; timeout_ms < 0 || waited_ms < timeout_ms;
         waited_ms += display_service_interval_ms) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, display_service_interval_ms) > 0) {
            return;
        }
        keep_wait_modes();
        while_waiting();
    }
}

void pause_ms(int duration_ms, void (*while_waiting)()) {
    for (int waited_ms = 0; waited_ms < duration_ms; waited_ms += display_service_interval_ms) {
        timespec step{0, display_service_interval_ms * 1'000'000L};
        nanosleep(&step, nullptr);
        keep_wait_modes();
        while_waiting();
    }
}

}  // namespace

void wait_for_key(const char* prompt, void (*while_waiting)()) {
    // Echo goes off before the prompt is shown: a key typed once it is, in
    // the pause, is neither shown nor taken.
    const bool have_terminal = tcgetattr(STDIN_FILENO, &key_wait.terminal_before_wait) == 0;
    if (have_terminal) {
        termios& raw = key_wait.terminal_during_wait;
        raw = key_wait.terminal_before_wait;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        catch_continue_during_wait();
        key_wait.terminal_changed = true;
        key_wait.wait_modes_in_force = true;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    write_console(prompt);
    pause_ms(pause_before_key_ms, while_waiting);
    tcflush(STDIN_FILENO, TCIFLUSH);
    wait_for_input(-1, while_waiting);
    char key = 0;
    while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    if (have_terminal) {
        // A continue from here on leaves the terminal as it was before.
        key_wait.wait_modes_in_force = false;
        tcsetattr(STDIN_FILENO, TCSANOW, &key_wait.terminal_before_wait);
        key_wait.terminal_changed = false;
        sigaction(SIGCONT, &key_wait.continue_action_before_wait, nullptr);
    }
}

void restore_console_on_signal() {
    key_wait.wait_modes_in_force = false;
    if (key_wait.terminal_changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &key_wait.terminal_before_wait);
    }
}
