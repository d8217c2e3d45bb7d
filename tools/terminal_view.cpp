#include "tools/terminal_view.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/host/posix/file_io.h"
#include "tools/exit_status.h"
#include "tools/screen_watch.h"
#include "tools/terminal_colours.h"

namespace {

// ---- where the picture goes ----------------------------------------------------

// The picture in the terminal, in character cells and half cells (a cell is
// two half cells, one above the other), and the status line under it.
struct picture_geometry {
    int columns = 0;  // the terminal's size
    int rows = 0;
    int left_column = 0;  // the picture's top left cell, from 0
    int top_row = 0;
    int width_cells = 0;    // one half cell per cell column
    int height_halves = 0;  // half cells from top to bottom
    bool has_status_line = false;

    int height_rows() const { return (height_halves + 1) / 2; }
    bool operator==(const picture_geometry&) const = default;
};

// A character cell is about twice as tall as it is wide; a terminal that
// gives its size in pixels says exactly.
constexpr double usual_cell_height_per_width = 2.0;

// A terminal this low keeps every row for the picture.
constexpr int least_rows_for_status_line = 3;

// The 320 x 200 screen as a 4:3 monitor shows it: the largest such picture
// that fits above the status line, centred.
picture_geometry fit_picture(int columns, int rows, double cell_height_per_width) {
    picture_geometry fit;
    fit.columns = columns;
    fit.rows = rows;
    if (columns <= 0 || rows <= 0) {
        return fit;
    }
    fit.has_status_line = rows >= least_rows_for_status_line;
    const int picture_rows = fit.has_status_line ? rows - 1 : rows;
    const double half_height_per_width = cell_height_per_width / 2;
    // width : height = 4 : 3, with the height in half cells of that shape.
    const double widest = std::floor(2.0 * picture_rows * half_height_per_width * 4.0 / 3.0 + 1e-9);
    fit.width_cells = std::max(1, std::min(columns, static_cast<int>(widest)));
    const double height = std::round(fit.width_cells * 3.0 / (4.0 * half_height_per_width));
    fit.height_halves = std::clamp(static_cast<int>(height), 1, 2 * picture_rows);
    fit.left_column = (columns - fit.width_cells) / 2;
    fit.top_row = (picture_rows - fit.height_rows()) / 2;
    return fit;
}

// The shape of the terminal's cells, from its size in pixels when it gives
// one that makes sense.
double cell_shape(const winsize& size) {
    if (size.ws_col == 0 || size.ws_row == 0 || size.ws_xpixel == 0 || size.ws_ypixel == 0) {
        return usual_cell_height_per_width;
    }
    const double shape = (static_cast<double>(size.ws_ypixel) / size.ws_row) /
                         (static_cast<double>(size.ws_xpixel) / size.ws_col);
    return shape >= 1.0 && shape <= 4.0 ? shape : usual_cell_height_per_width;
}

std::optional<picture_geometry> terminal_geometry() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) {
        return std::nullopt;
    }
    return fit_picture(size.ws_col, size.ws_row, cell_shape(size));
}

// ---- the picture -------------------------------------------------------------

struct colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const colour&) const = default;
};

// The screen pixels that each picture column (or row) shows: those whose
// centres fall in it. When the picture is larger than the screen, a column
// that no centre falls in shows the pixel under its own centre.
struct pixel_span {
    int first = 0;
    int end = 0;  // one past the last
};

std::vector<pixel_span> spans(int pixels, int picture) {
    std::vector<pixel_span> result(static_cast<std::size_t>(picture), pixel_span{0, 0});
    std::vector<bool> started(result.size(), false);
    for (int pixel = 0; pixel < pixels; ++pixel) {
        const auto owner = static_cast<std::size_t>((2 * pixel + 1) * picture / (2 * pixels));
        if (!started[owner]) {
            started[owner] = true;
            result[owner].first = pixel;
        }
        result[owner].end = pixel + 1;
    }
    for (std::size_t place = 0; place < result.size(); ++place) {
        if (!started[place]) {
            const int under_centre = (2 * static_cast<int>(place) + 1) * pixels / (2 * picture);
            result[place] = {under_centre, under_centre + 1};
        }
    }
    return result;
}

// What a half cell shows of the pixels under it: the palette index most of
// them have, where index 0, the background, counts only when no pixel has
// another. A figure's thin lines thus stay in the picture, in their colour,
// however small it is.
class index_vote {
public:
    void add(std::uint8_t index) {
        if (index == 0) {
            return;
        }
        if (votes_[index]++ == 0) {
            voted_.push_back(index);
        }
    }
    // The winner (the lowest index of those with most votes), and a fresh vote.
    std::uint8_t take_winner() {
        std::uint8_t winner = 0;
        int most = 0;
        for (const std::uint8_t index : voted_) {
            if (votes_[index] > most || (votes_[index] == most && index < winner)) {
                most = votes_[index];
                winner = index;
            }
            votes_[index] = 0;
        }
        voted_.clear();
        return winner;
    }

private:
    std::array<int, palette_entry_count> votes_{};
    std::vector<std::uint8_t> voted_;
};

// The half cells' colours, row by row. Without an image, or in any mode but
// the 320 x 200 one, the picture is black.
std::vector<colour> picture_of(const std::uint8_t* image, const picture_geometry& fit) {
    std::vector<colour> picture(static_cast<std::size_t>(fit.width_cells) *
                                static_cast<std::size_t>(fit.height_halves));
    if (image == nullptr || read_u32_le(image + screen_file_mode_offset) != graphics_video_mode) {
        return picture;
    }
    const std::uint8_t* pixels = image + screen_file_pixels_offset;
    const std::uint8_t* palette = image + screen_file_palette_offset;
    const std::vector<pixel_span> columns = spans(screen_width, fit.width_cells);
    const std::vector<pixel_span> rows = spans(screen_height, fit.height_halves);
    index_vote vote;
    std::size_t place = 0;
    for (const pixel_span& row : rows) {
        for (const pixel_span& column : columns) {
            for (int y = row.first; y < row.end; ++y) {
                for (int x = column.first; x < column.end; ++x) {
                    vote.add(pixels[y * screen_width + x]);
                }
            }
            const std::uint8_t* entry = palette + 3 * vote.take_winner();
            picture[place++] = {expand_channel_to_8_bits(entry[0] & 63),
                                expand_channel_to_8_bits(entry[1] & 63),
                                expand_channel_to_8_bits(entry[2] & 63)};
        }
    }
    return picture;
}

// ---- drawing in the terminal ---------------------------------------------------

const char* const upper_half_block = "\xe2\x96\x80";  // U+2580

std::string cursor_to(int row, int column) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

// The text that turns the picture into characters: each cell an upper half
// block in the upper half cell's colour on the lower one's (a space when both
// are the same; the terminal's own background under the last half row when
// the height is odd). Cells that are as they were in previous are left out;
// without previous every cell is drawn.
class frame_writer {
public:
    explicit frame_writer(terminal_colours colours) : colours_(colours) {}

    std::string draw(const picture_geometry& fit, const std::vector<colour>& picture,
                     const std::vector<colour>* previous) {
        text_.clear();
        foreground_.reset();
        background_.reset();
        text_ += "\x1b[0m";
        for (int row = 0; row < fit.height_rows(); ++row) {
            bool in_place = false;  // the cursor is where the next cell goes
            for (int column = 0; column < fit.width_cells; ++column) {
                const auto upper = place_of(fit, 2 * row, column);
                const bool has_lower = 2 * row + 1 < fit.height_halves;
                const auto lower = has_lower ? place_of(fit, 2 * row + 1, column) : upper;
                if (previous != nullptr && (*previous)[upper] == picture[upper] &&
                    (*previous)[lower] == picture[lower]) {
                    in_place = false;
                    continue;
                }
                if (!in_place) {
                    text_ += cursor_to(fit.top_row + row, fit.left_column + column);
                    in_place = true;
                }
                if (has_lower && picture[upper] == picture[lower]) {
                    set_background(picture[upper]);
                    text_ += ' ';
                } else {
                    set_foreground(picture[upper]);
                    set_background(has_lower ? std::optional(picture[lower]) : std::nullopt);
                    text_ += upper_half_block;
                }
            }
        }
        text_ += "\x1b[0m";
        return text_;
    }

private:
    static std::size_t place_of(const picture_geometry& fit, int half_row, int column) {
        return static_cast<std::size_t>(half_row) * static_cast<std::size_t>(fit.width_cells) +
               static_cast<std::size_t>(column);
    }

    void set_foreground(const colour& wanted) {
        if (foreground_ != wanted) {
            text_ += colour_sequence(38, wanted);
            foreground_ = wanted;
        }
    }
    // Nothing: the terminal's own background.
    void set_background(const std::optional<colour>& wanted) {
        if (background_ != wanted) {
            text_ += wanted ? colour_sequence(48, *wanted) : "\x1b[49m";
            background_ = wanted;
        }
    }
    // 24-bit colour, or the nearest of the 256-colour palette.
    std::string colour_sequence(int which, const colour& wanted) const {
        if (colours_ == terminal_colours::palette_256) {
            return "\x1b[" + std::to_string(which) + ";5;" +
                   std::to_string(
                       nearest_palette_256_index(wanted.red, wanted.green, wanted.blue)) +
                   "m";
        }
        return "\x1b[" + std::to_string(which) + ";2;" + std::to_string(wanted.red) + ";" +
               std::to_string(wanted.green) + ";" + std::to_string(wanted.blue) + "m";
    }

    terminal_colours colours_;
    std::string text_;
    std::optional<colour> foreground_;
    // After the reset at the start: the terminal's own background.
    std::optional<colour> background_;
};

// The status line: the file's name, and what the keys do or why the file is
// not shown. Control characters in the name are shown as '?', and the line
// is cut to the terminal's width.
std::string status_line(const picture_geometry& fit, const std::string& path,
                        const std::string& unusable_reason) {
    std::string line = "SHAPEGEN screen: ";
    for (const char byte : path) {
        const auto code = static_cast<unsigned char>(byte);
        line += code < 0x20 || code == 0x7f ? '?' : byte;
    }
    line +=
        unusable_reason.empty() ? " (q or Escape quits)" : " (unusable: " + unusable_reason + ")";
    // Cut at a character's start, counting the bytes that begin one.
    int characters = 0;
    for (std::size_t at = 0; at < line.size(); ++at) {
        if ((static_cast<unsigned char>(line[at]) & 0xC0) != 0x80 && ++characters > fit.columns) {
            line.resize(at);
            break;
        }
    }
    return "\x1b[0m" + cursor_to(fit.rows - 1, 0) + "\x1b[2K" + line;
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

class descriptor {
public:
    explicit descriptor(int fd) : fd_(fd) {}
    ~descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The watching thread, which counts an event descriptor up to tell of a
// change; stopped and joined when the object goes.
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
    std::vector<colour> take_picture(const picture_geometry& fit, screen_watcher& watcher) {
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
    const descriptor signals(signalfd(-1, &blocked.handled(), SFD_CLOEXEC | SFD_NONBLOCK));
    const descriptor changes(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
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
        std::vector<colour> shown;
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
                std::vector<colour> picture = view.take_picture(*fit, watching.watcher());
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
