// The screen file on POSIX: mapped shared with mmap; an access survives the
// file being shortened under the mapping (SIGBUS), and the change counter's
// word is a futex that the writer wakes. The sequence lock itself is both
// hosts' (platform/host/screen_file_image.cpp).
#include "platform/host/screen_file.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/host/posix/file_io.h"
#include "platform/host/screen_file_access.h"
#include "platform/host/screen_file_text.h"

namespace {

std::string describe_errno(const char* path, int error) {
    return describe_screen_file(path, std::strerror(error));
}

// Surviving a file that is shortened under its mapping
//
// Touching a page of a shared mapping that the file no longer has raises
// SIGBUS. Each access to a screen mapping runs under a guard: a SIGBUS inside
// the guarded mapping jumps back out of the access, which then reports the
// file as shortened. Any other SIGBUS goes where it would have gone without
// this handler.

struct mapping_guard {
    sigjmp_buf* jump;
    std::uintptr_t begin;
    std::uintptr_t end;
};

// The signal arrives on the thread that made the access.
thread_local mapping_guard* active_guard = nullptr;
struct sigaction previous_bus_action {};
std::once_flag bus_handler_installed;

void on_bus_error(int signal_number, siginfo_t* info, void* context) {
    const mapping_guard* guard = active_guard;
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (guard != nullptr && address >= guard->begin && address < guard->end) {
        siglongjmp(*guard->jump, 1);
    }
    if ((previous_bus_action.sa_flags & SA_SIGINFO) != 0) {
        if (previous_bus_action.sa_sigaction != nullptr) {
            previous_bus_action.sa_sigaction(signal_number, info, context);
            return;
        }
    } else if (previous_bus_action.sa_handler != SIG_DFL &&
               previous_bus_action.sa_handler != SIG_IGN) {
        previous_bus_action.sa_handler(signal_number);
        return;
    }
    // The default action: the process ends by the signal.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(SIGBUS, &default_action, nullptr);
    raise(SIGBUS);
}

void install_bus_handler() {
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    // Not blocked while it is handled: the jump out of the handler then
    // leaves the signal mask as it was, and sigsetjmp need not save it.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previous_bus_action);
}

}  // namespace

bool run_guarded_access(const std::uint8_t* bytes, screen_access access) {
    std::call_once(bus_handler_installed, install_bus_handler);
    sigjmp_buf jump;
    mapping_guard guard{&jump, reinterpret_cast<std::uintptr_t>(bytes),
                        reinterpret_cast<std::uintptr_t>(bytes) + screen_file_size};
    mapping_guard* const outer = active_guard;
    if (sigsetjmp(jump, 0) != 0) {
        active_guard = outer;
        return false;
    }
    active_guard = &guard;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    access.run(access.context);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    active_guard = outer;
    return true;
}

bool screen_file_is_whole(const screen_mapping& mapping) {
    struct stat status {};
    return mapping.fd < 0 || (fstat(mapping.fd, &status) == 0 &&
                              static_cast<std::size_t>(status.st_size) == screen_file_size);
}

namespace {

// The futex call and the kernel's timespec it takes, two 64-bit fields on
// every target. A 32-bit target, whose time_t is 64-bit like a 64-bit
// target's (_TIME_BITS=64), has a call of its own for that timespec.
struct futex_timespec {
    std::int64_t seconds;
    std::int64_t nanoseconds;
};
#ifdef SYS_futex_time64
constexpr long futex_call = SYS_futex_time64;
#else
static_assert(sizeof(long) == 8, "a 32-bit target's futex call takes a 32-bit time");
constexpr long futex_call = SYS_futex;
#endif
static_assert(sizeof(time_t) == 8, "time_t is 64-bit on every target (_TIME_BITS=64)");

}  // namespace

void wait_on_screen_counter(const screen_mapping& mapping, std::uint32_t stored_value,
                            std::chrono::nanoseconds most) {
    const auto nanoseconds = std::max<std::int64_t>(0, most.count());
    const futex_timespec futex_timeout{nanoseconds / 1'000'000'000, nanoseconds % 1'000'000'000};
    // The counter's word is a futex shared through the file.
    const long waited = syscall(futex_call, mapping.bytes + screen_file_counter_offset, FUTEX_WAIT,
                                stored_value, &futex_timeout, nullptr, 0);
    if (waited != 0 && errno != ETIMEDOUT && errno != EAGAIN && errno != EINTR) {
        // No futex on this mapping: wait out the time instead.
        const timespec timeout{static_cast<time_t>(futex_timeout.seconds),
                               static_cast<long>(futex_timeout.nanoseconds)};
        nanosleep(&timeout, nullptr);
    }
}

void wake_screen_watchers(const screen_mapping& mapping) {
    // Every process that maps the file and waits on the counter's futex is
    // woken.
    syscall(futex_call, mapping.bytes + screen_file_counter_offset, FUTEX_WAKE, INT_MAX, nullptr,
            nullptr, 0);
}

bool reserve_screen_storage(int fd) {
    int reserved = 0;
    do {
        reserved = fallocate(fd, 0, 0, static_cast<off_t>(screen_file_size));
    } while (reserved != 0 && errno == EINTR);
    return reserved == 0 || errno == EOPNOTSUPP || errno == ENOSYS;
}

screen_file_problem map_screen_file(const char* path, bool writable, screen_mapping& mapping,
                                    std::string& message) {
    mapping = {};
    // Without O_NONBLOCK, opening a FIFO waits for a writer and a device may
    // wait for its line; a regular file opens the same either way.
    const int fd = open(path, (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        struct stat status {};
        if (error != ENOENT && stat(path, &status) == 0 && !S_ISREG(status.st_mode) &&
            !S_ISDIR(status.st_mode)) {
            // A socket cannot be opened at all.
            message = describe_screen_file(path, "not a regular file");
            return screen_file_problem::unreadable;
        }
        message = describe_errno(path, error);
        return error == ENOENT ? screen_file_problem::missing : screen_file_problem::unreadable;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        message = describe_screen_file(path, "not a regular file");
        return screen_file_problem::unreadable;
    }
    if (static_cast<std::size_t>(status.st_size) != screen_file_size) {
        close(fd);
        message = describe_screen_problem(path, screen_file_problem::wrong_size,
                                          static_cast<std::size_t>(status.st_size), nullptr);
        return screen_file_problem::wrong_size;
    }
    void* bytes =
        mmap(nullptr, screen_file_size, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, fd, 0);
    if (bytes == MAP_FAILED) {
        message = describe_errno(path, errno);
        close(fd);
        return screen_file_problem::unreadable;
    }
    auto* image = static_cast<std::uint8_t*>(bytes);
    std::uint8_t header[screen_file_palette_offset];
    screen_file_problem problem = screen_file_problem::wrong_size;
    if (guarded_access(image, [&] { std::memcpy(header, image, sizeof header); })) {
        problem = check_screen_header(header);
    } else if (screen_file_is_whole({image, fd})) {
        problem = screen_file_problem::unbacked;
    }
    if (problem == screen_file_problem::none && writable && !reserve_screen_storage(fd)) {
        message = describe_errno(path, errno);
        munmap(bytes, screen_file_size);
        close(fd);
        return screen_file_problem::unbacked;
    }
    if (problem != screen_file_problem::none) {
        // Shortened since the look at its size, or not a screen file.
        if (problem == screen_file_problem::wrong_size && fstat(fd, &status) != 0) {
            status.st_size = 0;
        }
        message = describe_screen_problem(path, problem, static_cast<std::size_t>(status.st_size),
                                          header);
        munmap(bytes, screen_file_size);
        close(fd);
        return problem;
    }
    mapping.bytes = image;
    mapping.fd = fd;
    return screen_file_problem::none;
}

void unmap_screen_file(screen_mapping& mapping) {
    if (mapping.bytes != nullptr) {
        munmap(mapping.bytes, screen_file_size);
    }
    if (mapping.fd >= 0) {
        close(mapping.fd);
    }
    mapping = {};
}

bool lock_screen_file(const screen_mapping& mapping, int timeout_ms) {
    // No locks on this file system: nothing to wait for.
    return wait_for_exclusive_lock(mapping.fd, timeout_ms) || errno == ENOLCK ||
           errno == EOPNOTSUPP;
}
