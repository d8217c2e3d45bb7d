#include "tools/terminal_view.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/host/posix/file_io.h"
#include "tools/exit_status.h"
#include "tools/screen_watch.h"
#include "tools/terminal_picture.h"

namespace {

// ---- the terminal -------------------------------------------------------------

// Where the picture goes in the terminal on standard output, as it is now.
std::optional<picture_geometry> terminal_geometry() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) {
        return std::nullopt;
    }
    return fit_picture(
        size.ws_col, size.ws_row,
        cell_height_per_width_of(size.ws_col, size.ws_row, size.ws_xpixel, size.ws_ypixel));
}

// Standard output, the terminal, takes all of the text: a terminal that is
// nonblocking is waited for.
bool write_to_terminal(std::string_view text) {
    return write_all(STDOUT_FILENO, text.data(), text.size(), when_full::wait);
}

// ---- the terminal's state ------------------------------------------------------

// The alternate screen, no cursor, no wrapping at the right margin.
const char* const enter_view = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
const char* const leave_view = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// The terminal as the view uses it: keys come one by one without echo (the
// keys that send signals still do), the picture has the screen to itself.
// Put back as it was by leave() and when the object goes.
class terminal_state {
public:
    // input is the terminal the keys come from, or -1.
    explicit terminal_state(int input) : input_(input) {}
    ~terminal_state() { leave(); }
    terminal_state(const terminal_state&) = delete;
    terminal_state& operator=(const terminal_state&) = delete;

    bool enter(std::string& error) {
        if (input_ >= 0 && !saved_) {
            if (tcgetattr(input_, &original_) != 0) {
                error = std::string("cannot set up the terminal: ") + std::strerror(errno);
                return false;
            }
            saved_ = true;
        }
        if (saved_) {
            termios keys = original_;
            keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
            keys.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
            keys.c_cc[VMIN] = 1;
            keys.c_cc[VTIME] = 0;
            tcsetattr(input_, TCSANOW, &keys);
        }
        entered_ = true;
        return write_to_terminal(enter_view);
    }

    void leave() {
        if (!entered_) {
            return;
        }
        entered_ = false;
        write_to_terminal(leave_view);
        if (saved_) {
            tcsetattr(input_, TCSADRAIN, &original_);
        }
    }

private:
    int input_;
    termios original_{};
    bool saved_ = false;
    bool entered_ = false;
};

// ---- what the view waits for -------------------------------------------------

// How long the rest of a key's sequence may take after its Escape.
constexpr int escape_sequence_wait_ms = 40;

// The signals that the view handles itself, read from a signal descriptor:
// those that end it, the change of size, and stopping and going on.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int other_handled_signals[] = {SIGWINCH, SIGTSTP, SIGCONT};

// The handled signals blocked in this thread, and in the threads it starts,
// for as long as the object lives.
class signals_blocked {
public:
    signals_blocked() {
        sigemptyset(&handled_);
        for (const int signal_number : ending_signals) sigaddset(&handled_, signal_number);
        for (const int signal_number : other_handled_signals) sigaddset(&handled_, signal_number);
        pthread_sigmask(SIG_BLOCK, &handled_, &previous_);
    }
    ~signals_blocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    signals_blocked(const signals_blocked&) = delete;
    signals_blocked& operator=(const signals_blocked&) = delete;
    const sigset_t& handled() const { return handled_; }

private:
    sigset_t handled_{};
    sigset_t previous_{};
};

// The watching thread, which counts an event descriptor up to tell of a
// change; stopped and joined when the object goes. A thread of its own sleeps
// on the counter, which shapegen wakes, so that its changes are drawn at
// once; poll() cannot wait on the counter, and looks at it from the main loop
// between keys would draw them up to a frame late.
class watching_thread {
public:
    watching_thread(const screen_mapping& screen, int event) {
        watcher_.post = [event] {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = write(event, &one, sizeof one);
        };
        thread_ = std::thread(watch_screen, std::cref(screen), std::ref(watcher_));
    }
    ~watching_thread() {
        watcher_.stop.store(true);
        thread_.join();
    }
    watching_thread(const watching_thread&) = delete;
    watching_thread& operator=(const watching_thread&) = delete;
    screen_watcher& watcher() { return watcher_; }

private:
    screen_watcher watcher_;
    std::thread thread_;
};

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

// What the view shows and tells of the file's state.
class view_state {
public:
    view_state(const screen_mapping& screen, const std::string& path)
        : screen_(screen), path_(path), messages_(isatty(STDERR_FILENO) != 1) {
        if (messages_) {
            std::fprintf(stderr,
                         "shapegen-screen: showing %s in the terminal (q or Escape quits)\n",
                         path_.c_str());
        }
    }

    // The picture for the geometry, from a fresh copy of the file; notes a
    // change of the file's usability for the status line and standard error.
    std::vector<rgb_colour> take_picture(const picture_geometry& fit, screen_watcher& watcher) {
        image_.resize(screen_file_size);
        const screen_file_problem problem = copy_screen_image(screen_, image_.data(), reader_);
        const std::string reason =
            problem == screen_file_problem::none ? "" : unusable_screen_reason(problem);
        if (reason != unusable_reason_) {
            unusable_reason_ = reason;
            watcher.showing_unusable.store(!reason.empty());
            if (messages_ && !reason.empty()) {
                std::fprintf(stderr,
                             "shapegen-screen: %s: %s; shown black until it is whole again\n",
                             path_.c_str(), reason.c_str());
            } else if (messages_) {
                std::fprintf(stderr, "shapegen-screen: showing %s again\n", path_.c_str());
            }
        }
        return picture_of(reason.empty() ? image_.data() : nullptr, fit);
    }

    const std::string& unusable_reason() const { return unusable_reason_; }

private:
    const screen_mapping& screen_;
    const std::string& path_;
    bool messages_;  // standard error is not the terminal
    std::vector<std::uint8_t> image_;
    screen_reader reader_;
    std::string unusable_reason_;
};

}  // namespace

int show_in_terminal(const screen_mapping& screen, const std::string& path,
                     terminal_colours colours, std::string& error) {
    // The handled signals wait in the signal descriptor, in this thread and
    // in the watcher (which inherits the mask), so that the terminal is put
    // back before the program ends.
    const signals_blocked blocked;
    const owned_descriptor signals(signalfd(-1, &blocked.handled(), SFD_CLOEXEC | SFD_NONBLOCK));
    const owned_descriptor changes(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (signals.get() < 0 || changes.get() < 0) {
        error = std::string("cannot wait for the screen: ") + std::strerror(errno);
        return exit_failed;
    }
    const int input = isatty(STDIN_FILENO) == 1 ? STDIN_FILENO : -1;
    int ending_signal = 0;
    {
        terminal_state terminal(input);
        if (!terminal.enter(error)) {
            return exit_failed;
        }
        watching_thread watching(screen, changes.get());
        view_state view(screen, path);
        frame_writer writer(colours);
        std::vector<rgb_colour> shown;
        std::optional<picture_geometry> shown_fit;
        std::string shown_status;
        bool size_changed = true;
        bool screen_changed = true;
        bool input_open = input >= 0;
        bool quit = false;
        while (!quit) {
            if (size_changed || screen_changed) {
                const std::optional<picture_geometry> fit = terminal_geometry();
                if (!fit) {
                    error = std::string("cannot tell the terminal's size: ") + std::strerror(errno);
                    return exit_failed;
                }
                take_screen_change(watching.watcher());
                std::vector<rgb_colour> picture = view.take_picture(*fit, watching.watcher());
                const bool redraw_all = size_changed || !shown_fit || *shown_fit != *fit;
                std::string text = redraw_all ? "\x1b[0m\x1b[2J" : "";
                text += writer.draw(*fit, picture, redraw_all ? nullptr : &shown);
                const std::string status =
                    fit->has_status_line ? status_line(*fit, path, view.unusable_reason()) : "";
                if (redraw_all || status != shown_status) {
                    text += status;
                    shown_status = status;
                }
                if (!write_to_terminal(text)) {
                    error = std::string("cannot draw in the terminal: ") + std::strerror(errno);
                    return exit_failed;
                }
                shown = std::move(picture);
                shown_fit = fit;
                size_changed = false;
                screen_changed = false;
            }

            pollfd waits[3] = {{signals.get(), POLLIN, 0},
                               {changes.get(), POLLIN, 0},
                               {input_open ? input : -1, POLLIN, 0}};
            if (poll(waits, 3, -1) < 0) {
                continue;  // EINTR
            }
            if ((waits[0].revents & POLLIN) != 0) {
                signalfd_siginfo info{};
                while (read(signals.get(), &info, sizeof info) == sizeof info) {
                    const int signal_number = static_cast<int>(info.ssi_signo);
                    if (signal_number == SIGWINCH) {
                        size_changed = true;
                    } else if (signal_number == SIGTSTP) {
                        // Stopped: the terminal goes back to the shell until
                        // the view goes on.
                        terminal.leave();
                        kill(getpid(), SIGSTOP);
                    } else if (signal_number == SIGCONT) {
                        terminal.enter(error);
                        size_changed = true;
                    } else {
                        ending_signal = signal_number;
                        quit = true;
                    }
                }
            }
            if ((waits[1].revents & POLLIN) != 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t got = read(changes.get(), &count, sizeof count);
                screen_changed = true;
            }
            if ((waits[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
                read_keys(input, input_open) == key_action::quit) {
                quit = true;
            }
        }
    }
    if (ending_signal != 0) {
        end_by_signal(ending_signal);
    }
    return exit_done;
}
