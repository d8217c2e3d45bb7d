#include "platform/host/posix/xcb/x_connection.h"

#include <X11/Xauth.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/display_backend.h"

namespace {

// Milliseconds on the monotonic clock, in 64 bits on every target: a 32-bit
// long would wrap after 24 days of the machine's uptime.
std::int64_t monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits until the descriptor is ready for events (POLLIN: has something to
// read), or wake_descriptor (when there is one) is readable, or deadline_ms
// passes (never, when negative); the descriptor that is ready, or -1. What
// arrived while the process itself was stopped is read before the server is
// called silent: a deadline that passed is looked at once more.
int wait_ready(int descriptor, short events, std::int64_t deadline_ms, int wake_descriptor = -1) {
    for (;;) {
        const std::int64_t left_ms =
            deadline_ms < 0 ? -1
                            : std::min<std::int64_t>(
                                  std::max<std::int64_t>(0, deadline_ms - monotonic_ms()), 60'000);
        pollfd waits[2] = {{descriptor, events, 0}, {wake_descriptor, POLLIN, 0}};
        const int ready = poll(waits, wake_descriptor >= 0 ? 2 : 1, static_cast<int>(left_ms));
        if (ready > 0) {
            return waits[0].revents != 0 ? descriptor : wake_descriptor;
        }
        if ((ready < 0 && errno != EINTR) || (ready == 0 && left_ms == 0)) {
            return -1;
        }
    }
}

// Connects a TCP socket by deadline_ms: a host that is down, a firewall that
// drops the packets or a server whose queue is full leaves connect() waiting
// for minutes otherwise.
bool connect_by(int descriptor, const sockaddr* address, socklen_t size, std::int64_t deadline_ms) {
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) < 0) {
        return false;
    }
    bool connected = connect(descriptor, address, size) == 0;
    if (!connected && errno == EINPROGRESS &&
        wait_ready(descriptor, POLLOUT, deadline_ms) == descriptor) {
        int error = 0;
        socklen_t error_size = sizeof error;
        connected =
            getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &error_size) == 0 && error == 0;
    }
    return fcntl(descriptor, F_SETFL, flags) == 0 && connected;
}

// A socket to the X server of DISPLAY, as xcb would open it.
int connect_socket(const char* host, int display_number, std::int64_t deadline_ms) {
    if (host == nullptr || host[0] == '\0' || std::strcmp(host, "unix") == 0) {
        const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor < 0) {
            return -1;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The abstract name first, as the server also listens there.
        const int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                                         "/tmp/.X11-unix/X%d", display_number);
        const auto abstract_size =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<unsigned>(length));
        if (connect(descriptor, reinterpret_cast<sockaddr*>(&address), abstract_size) == 0) {
            return descriptor;
        }
        std::memmove(address.sun_path, address.sun_path + 1, static_cast<std::size_t>(length) + 1);
        if (connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            return descriptor;
        }
        close(descriptor);
        return -1;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(6000 + display_number);
    if (getaddrinfo(host, port.c_str(), &hints, &found) != 0) {
        return -1;
    }
    int descriptor = -1;
    for (addrinfo* entry = found; entry != nullptr && descriptor < 0; entry = entry->ai_next) {
        descriptor = socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (descriptor >= 0 &&
            !connect_by(descriptor, entry->ai_addr, entry->ai_addrlen, deadline_ms)) {
            close(descriptor);
            descriptor = -1;
        }
    }
    freeaddrinfo(found);
    return descriptor;
}

// Where a connection's authorisation comes from: the Xauthority file, through
// libXau (loaded already, as libxcb links it).
#define SHAPEGEN_XAU_SYMBOLS(SYMBOL) \
    SYMBOL(Xau, GetBestAuthByAddr)   \
    SYMBOL(Xau, DisposeAuth)

struct xau_library {
    static constexpr library_file file{"libXau.so.6", RTLD_NOW | RTLD_LOCAL};
    SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_XAU_SYMBOLS)
};

// The Xauthority entry for the connection on the descriptor, chosen as xcb
// chooses it: by the server's address, this machine's name for a local
// server, and the display's number; null when there is none (the
// connection then goes without, as the server may allow). To be freed with
// DisposeAuth.
Xauth* find_authorisation(const xau_library& xau, int descriptor, int display_number) {
    constexpr unsigned short family_local = FamilyLocal;
    constexpr unsigned short family_internet = 0;
    constexpr unsigned short family_internet6 = 6;
    sockaddr_storage peer{};
    socklen_t peer_size = sizeof peer;
    if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
        return nullptr;
    }
    unsigned short family = family_local;
    const char* address = nullptr;
    std::size_t address_size = 0;
    if (peer.ss_family == AF_INET6) {
        const in6_addr& peer6 = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&peer6)) {
            address = reinterpret_cast<const char*>(&peer6) + 12;
            address_size = 4;
            if (std::memcmp(address, "\x7f\0\0\x01", 4) != 0) {
                family = family_internet;
            }
        } else if (!IN6_IS_ADDR_LOOPBACK(&peer6)) {
            family = family_internet6;
            address = reinterpret_cast<const char*>(&peer6);
            address_size = sizeof peer6;
        }
    } else if (peer.ss_family == AF_INET) {
        const in_addr& peer4 = reinterpret_cast<const sockaddr_in&>(peer).sin_addr;
        if (peer4.s_addr != htonl(INADDR_LOOPBACK)) {
            family = family_internet;
            address = reinterpret_cast<const char*>(&peer4);
            address_size = sizeof peer4;
        }
    } else if (peer.ss_family != AF_UNIX) {
        return nullptr;
    }
    char host_name[256] = {};
    if (family == family_local) {
        if (gethostname(host_name, sizeof host_name - 1) != 0) {
            return nullptr;
        }
        address = host_name;
        address_size = std::strlen(host_name);
    }
    const std::string number = std::to_string(display_number);
    char protocol[] = "MIT-MAGIC-COOKIE-1";
    char* protocols[] = {protocol};
    const int protocol_sizes[] = {static_cast<int>(sizeof protocol - 1)};
    return xau.GetBestAuthByAddr(family, static_cast<unsigned short>(address_size), address,
                                 static_cast<unsigned short>(number.size()), number.c_str(), 1,
                                 protocols, protocol_sizes);
}

// The one stretch of xcb calls under a bound, owned by this file: what its
// deadline's handler looks at and changes. Main thread only; the timer's
// signal goes to the thread that armed it.
struct bounded_section_state {
    volatile sig_atomic_t descriptor = -1;
    volatile sig_atomic_t ready_events = 0;  // POLLIN: an answer awaited; POLLOUT: writes
    volatile sig_atomic_t steps = 0;         // the caller's own progress, counted
    volatile sig_atomic_t steps_seen = 0;
    volatile sig_atomic_t queued_bytes_seen = 0;  // not yet taken by the server
    volatile sig_atomic_t cut = 0;
    volatile sig_atomic_t foreign_alarm = 0;  // a SIGALRM not of the timer's
    timer_t timer{};
};

bounded_section_state section;

// After the deadline, what counts as the server moving is looked at again
// this often.
constexpr long section_grace_ms = 1000;

int queued_bytes(int descriptor) {
    int bytes = 0;
    return ioctl(descriptor, TIOCOUTQ, &bytes) == 0 ? bytes : 0;
}

void arm_section_timer(long delay_ms) {
    itimerspec once{};
    once.it_value.tv_sec = delay_ms / 1000;
    once.it_value.tv_nsec = delay_ms % 1000 * 1'000'000;
    timer_settime(section.timer, 0, &once, nullptr);
}

// The deadline, async-signal-safe throughout. A server that has answered,
// can be written to, or has taken anything since the last look is moving
// (and so is one that ran on while this process was stopped): another look
// after the grace. Otherwise the socket is shut, and xcb's own wait returns
// with the connection broken. A SIGALRM of anyone else's is kept for the
// section's end.
void on_section_deadline(int, siginfo_t* info, void*) {
    if (info->si_code != SI_TIMER) {
        section.foreign_alarm = 1;
        return;
    }
    const int saved_errno = errno;
    const int descriptor = section.descriptor;
    pollfd ready{descriptor, static_cast<short>(section.ready_events), 0};
    const int queued = queued_bytes(descriptor);
    const bool moving = poll(&ready, 1, 0) > 0 || section.steps != section.steps_seen ||
                        queued < section.queued_bytes_seen;
    section.steps_seen = section.steps;
    section.queued_bytes_seen = queued;
    if (moving) {
        arm_section_timer(section_grace_ms);
    } else {
        section.cut = 1;
        shutdown(descriptor, SHUT_RDWR);
    }
    errno = saved_errno;
}

// While it lives, xcb's calls on the descriptor are bounded: a server silent
// (ready_events POLLIN) or taking nothing written (POLLOUT) past timeout_ms
// has the socket shut. Its signal (SIGALRM) has this section's handler only
// for the section's length; the disposition and mask from before come back
// after, with no signal of its timer left pending and anyone else's raised
// again.
class bounded_section {
public:
    bounded_section(int descriptor, short ready_events, int timeout_ms) {
        section.descriptor = descriptor;
        section.ready_events = ready_events;
        section.steps = 0;
        section.steps_seen = 0;
        section.queued_bytes_seen = queued_bytes(descriptor);
        section.cut = 0;
        section.foreign_alarm = 0;
        struct sigaction action {};
        action.sa_sigaction = on_section_deadline;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_SIGINFO;
        sigaction(SIGALRM, &action, &previous_action_);
        const sigset_t alarm_signal = only_alarm();
        pthread_sigmask(SIG_UNBLOCK, &alarm_signal, &previous_mask_);
        sigevent to_this_thread{};
        to_this_thread.sigev_notify = SIGEV_THREAD_ID;
        to_this_thread.sigev_signo = SIGALRM;
        to_this_thread._sigev_un._tid = gettid();
        armed_ = timer_create(CLOCK_MONOTONIC, &to_this_thread, &section.timer) == 0;
        if (armed_) {
            arm_section_timer(std::max(1, timeout_ms));
        }
    }
    bounded_section(const bounded_section&) = delete;
    bounded_section& operator=(const bounded_section&) = delete;
    ~bounded_section() {
        const sigset_t alarm_signal = only_alarm();
        pthread_sigmask(SIG_BLOCK, &alarm_signal, nullptr);
        if (armed_) {
            timer_delete(section.timer);
        }
        const timespec no_wait{};
        siginfo_t pending{};
        while (sigtimedwait(&alarm_signal, &pending, &no_wait) == SIGALRM) {
            if (pending.si_code != SI_TIMER) {
                section.foreign_alarm = 1;
            }
        }
        sigaction(SIGALRM, &previous_action_, nullptr);
        pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
        section.descriptor = -1;
        if (section.foreign_alarm != 0) {
            raise(SIGALRM);  // now handled as it would have been without the section
        }
    }

    // A step of the caller's own done (a piece of a frame written).
    void note_step() { section.steps = section.steps + 1; }
    // Whether the deadline shut the socket.
    bool cut() const { return section.cut != 0; }

private:
    static sigset_t only_alarm() {
        sigset_t alarm_signal;
        sigemptyset(&alarm_signal);
        sigaddset(&alarm_signal, SIGALRM);
        return alarm_signal;
    }

    struct sigaction previous_action_ {};
    sigset_t previous_mask_{};
    bool armed_ = false;
};

// A write that the server takes nothing of for this long makes the
// connection lost.
constexpr int longest_write_stall_ms = static_cast<int>(longest_display_silence.count());

// The atoms the windows use, asked for at once.
void intern_atoms(x_connection& x, int timeout_ms) {
    struct atom_request {
        const char* name;
        xcb_atom_t* atom;
    };
    const atom_request requests[] = {
        {"_NET_SUPPORTING_WM_CHECK", &x.net_supporting_wm_check},
        {"_NET_WM_STATE", &x.net_wm_state},
        {"_NET_WM_STATE_FULLSCREEN", &x.net_wm_state_fullscreen},
        {"_NET_WM_NAME", &x.net_wm_name},
        {"UTF8_STRING", &x.utf8_string},
        {"_MOTIF_WM_HINTS", &x.motif_wm_hints},
        {"WM_PROTOCOLS", &x.wm_protocols},
        {"WM_DELETE_WINDOW", &x.wm_delete_window},
    };
    unsigned sequences[std::size(requests)];
    for (std::size_t i = 0; i < std::size(requests); ++i) {
        sequences[i] = x.xcb
                           .intern_atom(x.connection, 0,
                                        static_cast<std::uint16_t>(std::strlen(requests[i].name)),
                                        requests[i].name)
                           .sequence;
    }
    for (std::size_t i = 0; i < std::size(requests); ++i) {
        auto* reply =
            static_cast<xcb_intern_atom_reply_t*>(wait_for_x_reply(x, sequences[i], timeout_ms));
        if (reply != nullptr) {
            *requests[i].atom = reply->atom;
            std::free(reply);
        }
    }
}

// The monitors from RandR (1.5), in the order of their numbers; without
// RandR, the whole screen as one.
void learn_monitors(x_connection& x, unsigned monitors_sequence, int timeout_ms) {
    x.monitors.clear();
    if (x.randr_present) {
        auto* reply = static_cast<xcb_randr_get_monitors_reply_t*>(
            wait_for_x_reply(x, monitors_sequence, timeout_ms));
        if (reply != nullptr) {
            for (auto it = x.randr.randr_get_monitors_monitors_iterator(reply); it.rem > 0;
                 x.randr.randr_monitor_info_next(&it)) {
                x.monitors.push_back({it.data->x, it.data->y, it.data->width, it.data->height, {},
                                      it.data->name, it.data->primary != 0});
            }
            std::free(reply);
            std::stable_sort(x.monitors.begin(), x.monitors.end(),
                             [](const x_monitor& a, const x_monitor& b) {
                                 return numbered_before({a.x, a.y, a.primary},
                                                        {b.x, b.y, b.primary});
                             });
        }
    }
    if (x.monitors.empty() && x.loss == x_loss::none) {
        x.monitors.push_back({0, 0, x.screen->width_in_pixels, x.screen->height_in_pixels, {},
                              XCB_NONE});
    }
}

// The monitors' names, asked for at once: only a choice by name needs them.
void learn_monitor_names(x_connection& x, int timeout_ms) {
    std::vector<unsigned> sequences;
    for (const x_monitor& monitor : x.monitors) {
        sequences.push_back(x.xcb.get_atom_name(x.connection, monitor.name).sequence);
    }
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        auto* name = static_cast<xcb_get_atom_name_reply_t*>(
            wait_for_x_reply(x, sequences[i], timeout_ms));
        if (name != nullptr) {
            x.monitors[i].names.assign(
                1, std::string(x.xcb.get_atom_name_name(name),
                               static_cast<std::size_t>(x.xcb.get_atom_name_name_length(name))));
            std::free(name);
        }
    }
}

}  // namespace

bool x_display_named() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && display[0] != '\0';
}

bool open_x_connection(x_connection& x, int timeout_ms) {
    x = {};
    if (!x_display_named() || !load_library(x.xcb)) {
        return false;
    }
    char* host = nullptr;
    int display_number = 0;
    int screen_number = 0;
    if (x.xcb.parse_display(nullptr, &host, &display_number, &screen_number) == 0) {
        return false;
    }
    const int descriptor = connect_socket(host, display_number, monotonic_ms() + timeout_ms);
    std::free(host);
    if (descriptor < 0) {
        return false;
    }
    load_library(x.shm);
    load_library(x.randr);
    xau_library xau;
    Xauth* authorisation = load_library(xau) ? find_authorisation(xau, descriptor, display_number)
                                             : nullptr;
    xcb_auth_info_t authorisation_info{};
    if (authorisation != nullptr) {
        authorisation_info = {authorisation->name_length, authorisation->name,
                              authorisation->data_length, authorisation->data};
    }
    {
        // xcb reads the answer to the connection's set-up without a bound.
        bounded_section answer(descriptor, POLLIN, timeout_ms);
        x.connection = x.xcb.connect_to_fd(descriptor,
                                           authorisation != nullptr ? &authorisation_info : nullptr);
    }
    if (authorisation != nullptr) {
        xau.DisposeAuth(authorisation);
    }
    if (x.xcb.connection_has_error(x.connection) != 0) {
        close_x_connection(x);
        return false;
    }
    x.descriptor = descriptor;
    socklen_t option_size = sizeof x.send_buffer_bytes;
    getsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &x.send_buffer_bytes, &option_size);
    for (auto it = x.xcb.setup_roots_iterator(x.xcb.get_setup(x.connection)); it.rem > 0;
         x.xcb.screen_next(&it), --screen_number) {
        if (screen_number == 0) {
            x.screen = it.data;
        }
    }
    if (x.screen == nullptr) {
        close_x_connection(x);
        return false;
    }
    // Asked at once: the extensions and the atoms. Answers come in the
    // order asked, so once the last atom's has come, xcb's own wait for the
    // extensions' answers (which has no bound) has nothing left to wait for.
    if (x.shm.shm_id != nullptr) {
        x.xcb.prefetch_extension_data(x.connection, x.shm.shm_id);
    }
    if (x.randr.randr_id != nullptr) {
        x.xcb.prefetch_extension_data(x.connection, x.randr.randr_id);
    }
    intern_atoms(x, timeout_ms);
    if (x_connection_lost(x)) {
        close_x_connection(x);
        return false;
    }
    const auto present = [&x](xcb_extension_t* extension) {
        const xcb_query_extension_reply_t* data =
            extension != nullptr ? x.xcb.get_extension_data(x.connection, extension) : nullptr;
        return data != nullptr && data->present != 0;
    };
    x.shm_present = present(x.shm.shm_id);
    x.randr_present = present(x.randr.randr_id);
    // Then the monitors and the window manager's check window, at once.
    unsigned monitors_sequence = 0;
    if (x.randr_present) {
        monitors_sequence =
            x.randr.randr_get_monitors(x.connection, x.screen->root, 1).sequence;
    }
    const unsigned check_sequence =
        x.xcb.get_property(x.connection, 0, x.screen->root, x.net_supporting_wm_check,
                           XCB_ATOM_WINDOW, 0, 1).sequence;
    learn_monitors(x, monitors_sequence, timeout_ms);
    if (auto* reply = static_cast<xcb_get_property_reply_t*>(
            wait_for_x_reply(x, check_sequence, timeout_ms))) {
        x.window_manager =
            reply->type == XCB_ATOM_WINDOW && x.xcb.get_property_value_length(reply) >= 4;
        std::free(reply);
    }
    if (x_connection_lost(x)) {
        close_x_connection(x);
        return false;
    }
    return true;
}

void close_x_connection(x_connection& x) {
    if (x.connection != nullptr) {
        x.xcb.disconnect(x.connection);
    }
    x.connection = nullptr;
    x.screen = nullptr;
    x.descriptor = -1;
}

bool x_connection_lost(x_connection& x) {
    if (x.loss == x_loss::none && x.connection != nullptr &&
        x.xcb.connection_has_error(x.connection) != 0) {
        x.loss = x_loss::connection_closed;
    }
    return x.loss != x_loss::none;
}

void flush_x_connection(x_connection& x) {
    if (x_connection_lost(x)) {
        return;
    }
    // Between calls xcb holds less than its buffer's 16 kB: where that fits
    // into the socket (the kernel's count is about twice the bytes), the
    // flush cannot block.
    constexpr int xcb_buffer_bytes = 16384;
    if (queued_bytes(x.descriptor) + 2 * xcb_buffer_bytes <= x.send_buffer_bytes) {
        x.xcb.flush(x.connection);
        return;
    }
    bounded_section writes(x.descriptor, POLLOUT, longest_write_stall_ms);
    x.xcb.flush(x.connection);
    if (writes.cut()) {
        x.loss = x_loss::no_answer;
    }
}

void* wait_for_x_reply(x_connection& x, unsigned sequence, int timeout_ms) {
    flush_x_connection(x);
    if (x_connection_lost(x)) {
        return nullptr;
    }
    const std::int64_t deadline_ms = monotonic_ms() + timeout_ms;
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (x.xcb.poll_for_reply(x.connection, sequence, &reply, &error) != 0) {
            std::free(error);
            return reply;
        }
        if (x_connection_lost(x)) {
            return nullptr;
        }
        if (wait_ready(x.descriptor, POLLIN, deadline_ms) < 0) {
            x.loss = x_loss::no_answer;
            return nullptr;
        }
    }
}

xcb_generic_event_t* wait_for_x_event(x_connection& x, int timeout_ms) {
    flush_x_connection(x);
    if (x_connection_lost(x)) {
        return nullptr;
    }
    const std::int64_t deadline_ms = monotonic_ms() + timeout_ms;
    for (;;) {
        if (xcb_generic_event_t* event = x.xcb.poll_for_event(x.connection)) {
            return event;
        }
        if (x_connection_lost(x) || wait_ready(x.descriptor, POLLIN, deadline_ms) < 0) {
            return nullptr;
        }
    }
}

xcb_generic_event_t* wait_for_x_event_or_wake(x_connection& x, int wake_descriptor) {
    flush_x_connection(x);
    if (x_connection_lost(x)) {
        return nullptr;
    }
    for (;;) {
        if (xcb_generic_event_t* event = x.xcb.poll_for_event(x.connection)) {
            return event;
        }
        if (x_connection_lost(x) ||
            wait_ready(x.descriptor, POLLIN, -1, wake_descriptor) != x.descriptor) {
            return nullptr;
        }
    }
}

bool sync_x_connection(x_connection& x, int timeout_ms) {
    const unsigned sequence = x.xcb.get_input_focus(x.connection).sequence;
    void* reply = wait_for_x_reply(x, sequence, timeout_ms);
    std::free(reply);
    return reply != nullptr;
}

int find_x_monitor(x_connection& x, const std::string& wanted,
                   output_names_source compositor_names, std::string& error) {
    // A number needs no names; an X server's name no word with a compositor.
    if (const std::optional<int> found =
            pick_display(wanted, display_names(x.monitors.size()))) {
        return *found;
    }
    learn_monitor_names(x, static_cast<int>(longest_display_silence.count()));
    display_names names;
    for (const x_monitor& monitor : x.monitors) {
        names.push_back(monitor.names);
    }
    if (const std::optional<int> found = pick_display(wanted, names)) {
        return *found;
    }
    if (compositor_names != nullptr) {
        for (const output_name_at& output : compositor_names()) {
            for (std::size_t i = 0; i < x.monitors.size(); ++i) {
                auto& of_monitor = names[i];
                if (x.monitors[i].x == output.x && x.monitors[i].y == output.y &&
                    std::find(of_monitor.begin(), of_monitor.end(), output.name) ==
                        of_monitor.end()) {
                    of_monitor.push_back(output.name);
                    break;
                }
            }
        }
    }
    if (const std::optional<int> found = pick_display(wanted, names)) {
        return *found;
    }
    error = "no display \"" + wanted + "\"; the displays are " + describe_displays(names);
    return -1;
}

namespace {

// The frame in the process's own memory, sent in pieces as long as the
// server takes without BIG-REQUESTS (256 kB), which would need a round trip
// that xcb makes without a bound.
void keep_x_frame_in_own_memory(x_connection& x, x_frame& frame, int width, int height) {
    x.max_request_bytes =
        static_cast<std::uint32_t>(x.xcb.get_setup(x.connection)->maximum_request_length) * 4;
    frame.own_pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    frame.pixels = frame.own_pixels.data();
    frame.width = width;
    frame.height = height;
}

}  // namespace

bool size_x_frame(x_connection& x, x_frame& frame, int width, int height) {
    if (frame.pixels != nullptr && frame.width == width && frame.height == height) {
        return true;
    }
    free_x_frame(x, frame);
    if (x_connection_lost(x)) {
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (x.shm_present && x.shm.shm_attach_checked != nullptr) {
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        void* memory = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
        if (id >= 0) {
            shmctl(id, IPC_RMID, nullptr);  // freed once both sides have let it go
        }
        if (memory != reinterpret_cast<void*>(-1)) {
            frame.segment = x.xcb.generate_id(x.connection);
            frame.attach_sequence =
                x.shm.shm_attach_checked(x.connection, frame.segment, static_cast<std::uint32_t>(id), 1)
                    .sequence;
            frame.pixels = static_cast<std::uint32_t*>(memory);
            frame.width = width;
            frame.height = height;
            return true;
        }
        x.shm_present = false;
    }
    keep_x_frame_in_own_memory(x, frame, width, height);
    return true;
}

bool confirm_x_frame(x_connection& x, x_frame& frame, int timeout_ms) {
    if (frame.attach_sequence == 0 || x_connection_lost(x)) {
        return true;
    }
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // Known once the server has answered anything asked after it: an event
    // of the window's mapping, or a round trip of its own.
    if (x.xcb.poll_for_reply(x.connection, frame.attach_sequence, &reply, &error) == 0) {
        if (!sync_x_connection(x, timeout_ms)) {
            return true;  // the connection is lost: nothing more is put
        }
        x.xcb.poll_for_reply(x.connection, frame.attach_sequence, &reply, &error);
    }
    frame.attach_sequence = 0;
    if (error == nullptr) {
        return true;
    }
    std::free(error);
    // A server that cannot reach this machine's shared memory (a remote one)
    // takes the frame in pieces from now on.
    x.shm_present = false;
    shmdt(frame.pixels);
    frame.segment = 0;
    keep_x_frame_in_own_memory(x, frame, frame.width, frame.height);
    return false;
}

void put_x_frame(x_connection& x, xcb_window_t window, xcb_gcontext_t gc, const x_frame& frame,
                 int first_row, int end_row, int to_row) {
    first_row = std::max(0, first_row);
    end_row = std::min(frame.height, end_row);
    if (frame.pixels == nullptr || first_row >= end_row || x_connection_lost(x)) {
        return;
    }
    const auto width = static_cast<std::uint16_t>(frame.width);
    if (frame.segment != 0) {
        x.shm.shm_put_image(x.connection, window, gc, width,
                            static_cast<std::uint16_t>(frame.height), 0,
                            static_cast<std::uint16_t>(first_row), width,
                            static_cast<std::uint16_t>(end_row - first_row), 0,
                            static_cast<std::int16_t>(to_row), x.screen->root_depth,
                            XCB_IMAGE_FORMAT_Z_PIXMAP, 0, frame.segment, 0);
        return;
    }
    // As many whole rows in a request as the server takes, each written by
    // xcb at once, until the socket has taken it all.
    bounded_section writes(x.descriptor, POLLOUT, longest_write_stall_ms);
    const std::uint32_t row_bytes = static_cast<std::uint32_t>(frame.width) * 4;
    const std::uint32_t header_bytes = 24;
    const int rows_per_piece = std::max<int>(
        1, static_cast<int>((std::max(x.max_request_bytes, header_bytes + row_bytes) - header_bytes) /
                            row_bytes));
    for (int y = first_row; y < end_row && !writes.cut(); y += rows_per_piece) {
        const int rows = std::min(rows_per_piece, end_row - y);
        x.xcb.put_image(x.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, width,
                        static_cast<std::uint16_t>(rows), 0,
                        static_cast<std::int16_t>(to_row + y - first_row), 0,
                        x.screen->root_depth, static_cast<std::uint32_t>(rows) * row_bytes,
                        reinterpret_cast<const std::uint8_t*>(frame.pixels +
                                                              static_cast<long>(y) * frame.width));
        writes.note_step();
    }
    x.xcb.flush(x.connection);
    if (writes.cut()) {
        x.loss = x_loss::no_answer;
    }
}

void free_x_frame(x_connection& x, x_frame& frame) {
    if (frame.segment != 0) {
        if (!x_connection_lost(x) && frame.attach_sequence == 0) {
            x.shm.shm_detach(x.connection, frame.segment);
        }
        shmdt(frame.pixels);
    }
    frame = {};
}
