// The terminal view's terminal on POSIX: termios for the keys, a signal
// descriptor for the signals that the view handles itself, an event
// descriptor for the watcher's changes, and one poll over the three.
#include "platform/host/terminal_session.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/host/posix/file_io.h"

namespace {

// The alternate screen, no cursor, no wrapping at the right margin.
const char* const enter_view = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
const char* const leave_view = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// How long the rest of a key's sequence may take after its Escape.
constexpr int escape_sequence_wait_ms = 40;

// The signals that the view handles itself, read from a signal descriptor:
// those that end it, the change of size, and stopping and going on.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int other_handled_signals[] = {SIGWINCH, SIGTSTP, SIGCONT};

// The session, owned by this file.
struct session_state {
    // The handled signals, blocked in this thread and in the threads it
    // starts (the watcher inherits the mask), so that the terminal is put
    // back before the program ends; and the mask before.
    sigset_t handled{};
    sigset_t previous{};
    int signals = -1;
    int changes = -1;
    // The terminal the keys come from, or -1, and its modes before.
    int input = -1;
    bool input_open = false;
    termios original{};
    bool saved = false;
    bool entered = false;
    int ending_signal = 0;
};

session_state session;

// Standard output, the terminal, takes all of the text: a terminal that is
// nonblocking is waited for.
bool write_to_terminal(std::string_view text) {
    return write_all(STDOUT_FILENO, text.data(), text.size(), when_full::wait);
}

bool enter(std::string& error) {
    if (session.input >= 0 && !session.saved) {
        if (tcgetattr(session.input, &session.original) != 0) {
            error = std::string("cannot set up the terminal: ") + std::strerror(errno);
            return false;
        }
        session.saved = true;
    }
    if (session.saved) {
        // Keys come one by one without echo; the keys that send signals
        // still do.
        termios keys = session.original;
        keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
        keys.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        tcsetattr(session.input, TCSANOW, &keys);
    }
    session.entered = true;
    return write_to_terminal(enter_view);
}

void leave() {
    if (!session.entered) {
        return;
    }
    session.entered = false;
    write_to_terminal(leave_view);
    if (session.saved) {
        tcsetattr(session.input, TCSADRAIN, &session.original);
    }
}

enum class key_action { none, quit };

// The keys in what was read: q and Escape quit; other keys and the sequences
// that keys such as the arrows send are passed over. An Escape at the end of
// what was read is a key of its own only when nothing follows it soon.
key_action read_keys(int input, bool& input_open) {
    char bytes[64];
    const ssize_t got = read(input, bytes, sizeof bytes);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
        input_open = false;  // the terminal is gone, or gives no more keys
        return key_action::none;
    }
    const std::size_t count = got > 0 ? static_cast<std::size_t>(got) : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char byte = bytes[i];
        if (byte == 'q' || byte == 'Q') {
            return key_action::quit;
        }
        if (byte != '\x1b') {
            continue;
        }
        if (i + 1 == count) {
            pollfd more{input, POLLIN, 0};
            if (poll(&more, 1, escape_sequence_wait_ms) <= 0) {
                return key_action::quit;
            }
            char rest[64];
            [[maybe_unused]] const ssize_t ignored = read(input, rest, sizeof rest);
            return key_action::none;  // a key's sequence, or Escape and more at once
        }
        // ESC [ ... final, ESC O x, or ESC and a key (Alt): passed over.
        const char introducer = bytes[++i];
        if (introducer == '[') {
            while (i + 1 < count && !(bytes[i + 1] >= '@' && bytes[i + 1] <= '~')) {
                ++i;
            }
            ++i;
        } else if (introducer == 'O') {
            ++i;
        }
    }
    return key_action::none;
}

// Ends the program as the signal ends a program, now that the terminal is back.
[[noreturn]] void end_by_signal(int signal_number) {
    std::fflush(nullptr);
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);  // pending while it is blocked
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
    _exit(128 + signal_number);  // only if the signal did not end it
}

void close_descriptors() {
    if (session.signals >= 0) close(session.signals);
    if (session.changes >= 0) close(session.changes);
    session.signals = -1;
    session.changes = -1;
}

}  // namespace

bool open_terminal_session(std::string& error) {
    session = {};
    sigemptyset(&session.handled);
    for (const int signal_number : ending_signals) sigaddset(&session.handled, signal_number);
    for (const int signal_number : other_handled_signals) {
        sigaddset(&session.handled, signal_number);
    }
    pthread_sigmask(SIG_BLOCK, &session.handled, &session.previous);
    session.signals = signalfd(-1, &session.handled, SFD_CLOEXEC | SFD_NONBLOCK);
    session.changes = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (session.signals < 0 || session.changes < 0) {
        error = std::string("cannot wait for the screen: ") + std::strerror(errno);
        close_descriptors();
        pthread_sigmask(SIG_SETMASK, &session.previous, nullptr);
        return false;
    }
    session.input = isatty(STDIN_FILENO) == 1 ? STDIN_FILENO : -1;
    session.input_open = session.input >= 0;
    if (!enter(error)) {
        leave();
        close_descriptors();
        pthread_sigmask(SIG_SETMASK, &session.previous, nullptr);
        return false;
    }
    return true;
}

bool terminal_session_size(terminal_size& size, std::string& error) {
    winsize window{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) != 0) {
        error = std::string("cannot tell the terminal's size: ") + std::strerror(errno);
        return false;
    }
    size = {window.ws_col, window.ws_row, window.ws_xpixel, window.ws_ypixel};
    return true;
}

bool write_to_terminal_session(std::string_view text, std::string& error) {
    if (write_to_terminal(text)) {
        return true;
    }
    error = std::string("cannot draw in the terminal: ") + std::strerror(errno);
    return false;
}

void post_terminal_screen_change() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(session.changes, &one, sizeof one);
}

terminal_wake wait_for_terminal_session() {
    for (;;) {
        pollfd waits[3] = {{session.signals, POLLIN, 0},
                           {session.changes, POLLIN, 0},
                           {session.input_open ? session.input : -1, POLLIN, 0}};
        if (poll(waits, 3, -1) < 0) {
            continue;  // EINTR
        }
        bool size_changed = false;
        if ((waits[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            while (read(session.signals, &info, sizeof info) == sizeof info) {
                const int signal_number = static_cast<int>(info.ssi_signo);
                if (signal_number == SIGWINCH) {
                    size_changed = true;
                } else if (signal_number == SIGTSTP) {
                    // Stopped: the terminal goes back to the shell until the
                    // view goes on.
                    leave();
                    kill(getpid(), SIGSTOP);
                } else if (signal_number == SIGCONT) {
                    std::string ignored;
                    enter(ignored);
                    size_changed = true;
                } else {
                    session.ending_signal = signal_number;
                    return terminal_wake::quit;
                }
            }
        }
        bool screen_changed = false;
        if ((waits[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = read(session.changes, &count, sizeof count);
            screen_changed = true;
        }
        if ((waits[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
            read_keys(session.input, session.input_open) == key_action::quit) {
            return terminal_wake::quit;
        }
        if (size_changed) return terminal_wake::size_changed;
        if (screen_changed) return terminal_wake::screen_changed;
    }
}

void close_terminal_session() {
    leave();
    close_descriptors();
    if (session.ending_signal != 0) {
        end_by_signal(session.ending_signal);
    }
    pthread_sigmask(SIG_SETMASK, &session.previous, nullptr);
}

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }
