#include "platform/host/posix/sdl/display_guard.h"

#include "platform/host/posix/sdl/sdl_library.h"

#include <SDL_syswm.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace {

using guard_clock = std::chrono::steady_clock;

// How the display was lost, for the report and the run log.
enum class display_loss { none, no_answer, connection_closed };

// The guard and what it knows of the display, owned by this file. The
// watcher thread reads the wait's deadline and the display's socket name
// under the lock, and sets cut; everything else belongs to the main thread.
struct display_guard {
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    bool waiting = false;
    unsigned wait_number = 0;
    guard_clock::time_point deadline;
    // The compositor's socket, when there may be one; X servers listen on
    // sockets of their own names (x_server_socket).
    std::string wayland_socket;
    std::atomic<bool> cut{false};  // the watcher has cut the connections
    display_loss loss = display_loss::none;
    bool reported = false;
    // The window is set up: a broken connection no longer fails the set-up.
    bool window_set_up = false;
    display_loss_actions actions;
    // Where a call into the display is abandoned, while one is made.
    std::jmp_buf* abandon_call = nullptr;
};

display_guard& guard = *new display_guard;  // never destroyed: the watcher outlives main

// How often the watcher cuts again once a wait has overrun: a connection
// made after the first cut (SDL opens more than one) is cut too.
constexpr auto cut_again_every = std::chrono::milliseconds(20);

bool x_server_socket(const char* name, std::size_t length) {
    constexpr char prefix[] = "/tmp/.X11-unix/X";
    return length >= sizeof prefix - 1 && std::memcmp(name, prefix, sizeof prefix - 1) == 0;
}

// Whether the socket is connected to the display server: an X server's
// local or TCP socket (ports 6000 and up), or the compositor's.
bool leads_to_display_server(int descriptor, const std::string& wayland_socket) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
        return false;
    }
    if (peer.ss_family == AF_UNIX) {
        const auto& address = reinterpret_cast<const sockaddr_un&>(peer);
        const std::size_t path_offset = offsetof(sockaddr_un, sun_path);
        if (size <= path_offset) {
            return false;
        }
        std::size_t length = size - path_offset;
        const char* name = address.sun_path;
        if (name[0] == '\0') {  // abstract: the name follows the zero
            ++name;
            --length;
        } else {
            length = strnlen(name, length);
        }
        return x_server_socket(name, length) ||
               (!wayland_socket.empty() && wayland_socket.size() == length &&
                std::memcmp(name, wayland_socket.data(), length) == 0);
    }
    int port = 0;
    if (peer.ss_family == AF_INET) {
        port = ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port);
    } else if (peer.ss_family == AF_INET6) {
        port = ntohs(reinterpret_cast<const sockaddr_in6&>(peer).sin6_port);
    }
    return port >= 6000 && port < 6100;
}

// Shuts down every connection of the process to the display server, so that
// whatever waits on one returns: a read finds the end of the stream. Standard
// input, output and error are never touched.
void cut_display_connections(const std::string& wayland_socket) {
    DIR* descriptors = opendir("/proc/self/fd");
    if (descriptors == nullptr) {
        return;
    }
    const int own = dirfd(descriptors);
    while (const dirent* entry = readdir(descriptors)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || number <= STDERR_FILENO || number == own) {
            continue;
        }
        const int descriptor = static_cast<int>(number);
        struct stat status {};
        if (fstat(descriptor, &status) == 0 && S_ISSOCK(status.st_mode) &&
            leads_to_display_server(descriptor, wayland_socket)) {
            shutdown(descriptor, SHUT_RDWR);
        }
    }
    closedir(descriptors);
}

void watch() {
    std::unique_lock<std::mutex> held(guard.lock);
    for (;;) {
        guard.changed.wait(held, [] { return guard.waiting; });
        const unsigned number = guard.wait_number;
        const auto still_this_wait = [number] {
            return !guard.waiting || guard.wait_number != number;
        };
        if (guard.changed.wait_until(held, guard.deadline, still_this_wait)) {
            continue;
        }
        guard.cut = true;
        do {
            cut_display_connections(guard.wayland_socket);
        } while (!guard.changed.wait_for(held, cut_again_every, still_this_wait));
    }
}

void mark_lost(display_loss loss) {
    if (guard.loss == display_loss::none) {
        guard.loss = loss;
        if (guard.actions.note_loss != nullptr) {
            guard.actions.note_loss(loss == display_loss::no_answer ? "no answer"
                                                                    : "connection closed");
        }
    }
}

// Xlib's handler of a connection that broke. Xlib ends the process once it
// returns, unless the connection is the window's, whose end Xlib leaves to
// the program (exit_after_broken_connection); a call into the display is
// abandoned instead of returning.
int on_broken_x_connection(Display*) {
    mark_lost(guard.cut ? display_loss::no_answer : display_loss::connection_closed);
    if (!guard.window_set_up) {
        // During the set-up: a display without the mode. Xlib would end the
        // process on return, so the run ends here, as it would have.
        if (guard.actions.fail_set_up != nullptr) {
            guard.actions.fail_set_up();
        }
    }
    if (guard.abandon_call != nullptr) {
        std::longjmp(*guard.abandon_call, 1);
    }
    return 0;
}

void exit_after_broken_connection(Display*, void*) {
    // Not the end: the run goes on without its display, and Xlib asks nothing
    // more of the server.
}

// libX11 where it is loaded already (with SDL, or by SDL's X11 driver once
// the video starts, after the guard has), looked for again at each use. The
// two handlers are tables of their own: XSetIOErrorExitHandler is new in
// libX11 1.7, and the other is set without it.
#define SHAPEGEN_GUARD_IO_ERROR_SYMBOLS(SYMBOL) SYMBOL(, XSetIOErrorHandler)
#define SHAPEGEN_GUARD_IO_ERROR_EXIT_SYMBOLS(SYMBOL) SYMBOL(, XSetIOErrorExitHandler)

struct xlib_io_error_library {
    static constexpr library_file file{xlib_soname, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD};
    SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_GUARD_IO_ERROR_SYMBOLS)
};

struct xlib_io_error_exit_library {
    static constexpr library_file file{xlib_soname, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD};
    SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_GUARD_IO_ERROR_EXIT_SYMBOLS)
};

}  // namespace

void set_display_loss_actions(const display_loss_actions& actions) { guard.actions = actions; }

bool start_display_guard() {
    if (guard.started) {
        return true;
    }
    const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
    const char* runtime_directory = std::getenv("XDG_RUNTIME_DIR");
    const std::string name =
        wayland_display != nullptr && wayland_display[0] != '\0' ? wayland_display : "wayland-0";
    if (name[0] == '/') {
        guard.wayland_socket = name;
    } else if (runtime_directory != nullptr && runtime_directory[0] == '/') {
        guard.wayland_socket = std::string(runtime_directory) + "/" + name;
    }
    if (xlib_io_error_library xlib; load_library(xlib)) {
        xlib.XSetIOErrorHandler(on_broken_x_connection);
    }
    try {
        std::thread(watch).detach();
    } catch (const std::exception&) {
        return false;  // no thread to be had (a process or memory limit)
    }
    guard.started = true;
    return true;
}

void guard_window_connection(SDL_Window* window) {
    guard.window_set_up = true;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // Without XSetIOErrorExitHandler (before libX11 1.7), a broken connection
    // still ends the set-up as a display without the mode, and ends the
    // process after it.
    xlib_io_error_exit_library xlib;
    if (sdl.GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
        !load_library(xlib)) {
        return;
    }
    xlib.XSetIOErrorExitHandler(info.info.x11.display, exit_after_broken_connection, nullptr);
}

bounded_display_wait::bounded_display_wait(int timeout_ms) {
    const std::lock_guard<std::mutex> held(guard.lock);
    guard.waiting = true;
    ++guard.wait_number;
    guard.deadline = guard_clock::now() + std::chrono::milliseconds(timeout_ms);
    guard.changed.notify_all();
}

bounded_display_wait::~bounded_display_wait() {
    {
        const std::lock_guard<std::mutex> held(guard.lock);
        guard.waiting = false;
        guard.changed.notify_all();
    }
    if (guard.cut) {
        mark_lost(display_loss::no_answer);
    }
}

bool while_display_answers(int timeout_ms, void (*call)()) {
    if (display_lost()) {
        return false;
    }
    const bounded_display_wait waiting(timeout_ms);
    std::jmp_buf abandon;
    if (setjmp(abandon) == 0) {
        guard.abandon_call = &abandon;
        call();
    }
    guard.abandon_call = nullptr;
    return !display_lost();
}

bool display_lost() { return guard.loss != display_loss::none; }

void note_display_connection_closed() { mark_lost(display_loss::connection_closed); }

void report_lost_display() {
    if (guard.loss == display_loss::none || guard.reported) {
        return;
    }
    guard.reported = true;
    const char* const line = guard.loss == display_loss::no_answer
                                 ? "shapegen: lost the display: the server stopped answering\n"
                                 : "shapegen: lost the display: the server closed the connection\n";
    const std::size_t length = std::strlen(line);
    while (write(STDERR_FILENO, line, length) < 0 && errno == EINTR) {
    }
}
