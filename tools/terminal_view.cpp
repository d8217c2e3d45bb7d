// The terminal view's picture loop, the same on every host: the host's
// terminal session (platform/host/terminal_session.h) takes the terminal
// over, tells its size and says what to do next.
#include "tools/terminal_view.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/terminal_session.h"
#include "tools/exit_status.h"
#include "tools/screen_watch.h"
#include "tools/terminal_picture.h"

namespace {

// The session, given back when the view ends in any way.
class session_taken {
public:
    session_taken() = default;
    ~session_taken() {
        if (open_) close_terminal_session();
    }
    session_taken(const session_taken&) = delete;
    session_taken& operator=(const session_taken&) = delete;
    bool open(std::string& error) { return open_ = open_terminal_session(error); }

private:
    bool open_ = false;
};

// The watching thread, which tells the session of a change; stopped and
// joined when the object goes. A thread of its own sleeps on the counter,
// which shapegen wakes, so that its changes are drawn at once; looks at it
// from the main loop between keys would draw them up to a frame late.
class watching_thread {
public:
    explicit watching_thread(const screen_mapping& screen) {
        watcher_.post = post_terminal_screen_change;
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

// What the view shows and tells of the file's state.
class view_state {
public:
    view_state(const screen_mapping& screen, const std::string& path)
        : screen_(screen), path_(path), messages_(!standard_error_is_terminal()) {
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
    session_taken session;
    if (!session.open(error)) {
        return exit_failed;
    }
    std::optional<watching_thread> watching;
    try {
        watching.emplace(screen);
    } catch (const std::exception& failure) {
        // No thread to be had: a process or memory limit.
        error = std::string("cannot watch ") + path + ": " + failure.what();
        return exit_failed;
    }
    view_state view(screen, path);
    frame_writer writer(colours);
    std::vector<rgb_colour> shown;
    std::optional<picture_geometry> shown_fit;
    std::string shown_status;
    bool size_changed = true;
    for (;;) {
        terminal_size size;
        if (!terminal_session_size(size, error)) {
            return exit_failed;
        }
        const picture_geometry fit = fit_picture(
            size.columns, size.rows,
            cell_height_per_width_of(size.columns, size.rows, size.width_px, size.height_px));
        take_screen_change(watching->watcher());
        std::vector<rgb_colour> picture = view.take_picture(fit, watching->watcher());
        const bool redraw_all = size_changed || !shown_fit || *shown_fit != fit;
        std::string text = redraw_all ? "\x1b[0m\x1b[2J" : "";
        text += writer.draw(fit, picture, redraw_all ? nullptr : &shown);
        const std::string status =
            fit.has_status_line ? status_line(fit, path, view.unusable_reason()) : "";
        if (redraw_all || status != shown_status) {
            text += status;
            shown_status = status;
        }
        if (!write_to_terminal_session(text, error)) {
            return exit_failed;
        }
        shown = std::move(picture);
        shown_fit = fit;
        const terminal_wake wake = wait_for_terminal_session();
        if (wake == terminal_wake::quit) {
            break;
        }
        size_changed = wake == terminal_wake::size_changed;
    }
    return exit_done;
}
