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
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/host/posix/file_io.h"
#include "platform/host/screen_file_text.h"

// The counter is shared with other processes through the mapping and is
// changed in place, so it must be a native little-endian u32.
static_assert(std::endian::native == std::endian::little,
              "the screen file's counter is updated in place as a native little-endian u32");
static_assert(std::atomic_ref<std::uint32_t>::required_alignment <= 4);
static_assert(screen_file_counter_offset % 4 == 0);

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

// Runs access() on the mapping; false when it touched a part of the mapping
// that the file no longer has. access must not own anything that needs a
// destructor: it is left by a jump.
template <typename Access>
bool guarded(const std::uint8_t* bytes, Access&& access) {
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
    access();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    active_guard = outer;
    return true;
}

// The file still has every byte of the mapping.
bool file_is_whole(const screen_mapping& mapping) {
    struct stat status {};
    return mapping.fd < 0 || (fstat(mapping.fd, &status) == 0 &&
                              static_cast<std::size_t>(status.st_size) == screen_file_size);
}

// The change counter: a sequence lock

std::atomic_ref<std::uint32_t> counter_of(const screen_mapping& mapping) {
    return std::atomic_ref<std::uint32_t>(
        *reinterpret_cast<std::uint32_t*>(mapping.bytes + screen_file_counter_offset));
}

// Makes the counter odd, from either parity: a file at rest may hold an odd
// value, left by writers that only incremented it.
std::uint32_t begin_change(std::atomic_ref<std::uint32_t> counter) {
    std::uint32_t seen = counter.load(std::memory_order_relaxed);
    while (!counter.compare_exchange_weak(seen, (seen + 1) | 1, std::memory_order_seq_cst)) {
    }
    // Nothing of the change is stored before the counter is odd.
    std::atomic_thread_fence(std::memory_order_release);
    return (seen + 1) | 1;
}

void wake_watchers(const screen_mapping& mapping) {
    // The counter's word is a futex shared through the file: every process
    // that maps the file and waits on it is woken.
    syscall(SYS_futex, mapping.bytes + screen_file_counter_offset, FUTEX_WAKE, INT_MAX, nullptr,
            nullptr, 0);
}

// Sleeps until the counter is no longer value (or a writer wakes the
// waiters), at most the given time.
void wait_on_counter(const screen_mapping& mapping, std::uint32_t value,
                     std::chrono::nanoseconds most) {
    const auto nanoseconds = std::max<std::int64_t>(0, most.count());
    timespec timeout{static_cast<time_t>(nanoseconds / 1'000'000'000),
                     static_cast<long>(nanoseconds % 1'000'000'000)};
    const long waited = syscall(SYS_futex, mapping.bytes + screen_file_counter_offset, FUTEX_WAIT,
                                value, &timeout, nullptr, 0);
    if (waited != 0 && errno != ETIMEDOUT && errno != EAGAIN && errno != EINTR) {
        // No futex on this mapping: wait out the time instead.
        nanosleep(&timeout, nullptr);
    }
}

// Writes one change: store() between the two halves of the sequence lock.
template <typename Store>
bool write_change(screen_mapping& mapping, Store&& store) {
    auto counter = counter_of(mapping);
    std::uint32_t begun = 0;
    bool counter_odd = false;
    const bool stored = guarded(mapping.bytes, [&] {
        begun = begin_change(counter);
        counter_odd = true;
        store();
    });
    // Even after a failed store the counter is made even where it can still
    // be reached, so that readers do not wait on it once the file is whole.
    const bool ended = counter_odd && guarded(mapping.bytes, [&] {
                           counter.store(begun + 1, std::memory_order_release);
                       });
    // A file shortened to part of a page raises no signal: what was stored
    // past its end is lost all the same.
    const bool whole = file_is_whole(mapping);
    if (ended) {
        wake_watchers(mapping);
    }
    return stored && ended && whole;
}

}  // namespace

bool reserve_screen_storage(int fd) {
    int reserved = 0;
    do {
        reserved = fallocate(fd, 0, 0, static_cast<off_t>(screen_file_size));
    } while (reserved != 0 && errno == EINTR);
    return reserved == 0 || errno == EOPNOTSUPP || errno == ENOSYS;
}

bool write_screen_image(screen_mapping& mapping, const std::uint8_t* image) {
    return write_change(mapping, [&] {
        std::memcpy(mapping.bytes, image, screen_file_counter_offset);
        std::memcpy(mapping.bytes + screen_file_reserved_offset,
                    image + screen_file_reserved_offset,
                    screen_file_size - screen_file_reserved_offset);
    });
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
    if (guarded(image, [&] { std::memcpy(header, image, sizeof header); })) {
        problem = check_screen_header(header);
    } else if (file_is_whole({image, fd})) {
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

bool read_screen_video_mode(const screen_mapping& mapping, std::uint32_t& mode) {
    std::uint32_t stored = 0;
    const bool read = guarded(
        mapping.bytes, [&] { stored = read_u32_le(mapping.bytes + screen_file_mode_offset); });
    mode = stored;
    return read && file_is_whole(mapping);
}

bool write_screen_change(screen_mapping& mapping, const screen_change& change) {
    return write_change(mapping, [&] {
        write_u32_le(mapping.bytes + screen_file_mode_offset, change.mode);
        if (change.palette != nullptr) {
            std::memcpy(mapping.bytes + screen_file_palette_offset, change.palette,
                        screen_file_palette_size);
        }
        if (change.pixels != nullptr) {
            std::memcpy(mapping.bytes + screen_file_pixels_offset, change.pixels,
                        screen_file_pixels_size);
        } else {
            std::memset(mapping.bytes + screen_file_pixels_offset, 0, screen_file_pixels_size);
        }
    });
}

screen_file_problem copy_screen_image(const screen_mapping& mapping, std::uint8_t* image,
                                      screen_reader& reader) {
    auto counter = counter_of(mapping);
    bool waiting_on_odd = false;
    std::uint32_t odd_count = 0;
    auto odd_since = std::chrono::steady_clock::now();
    for (;;) {
        std::uint32_t before = 0;
        std::uint32_t after = 0;
        bool copied = false;
        const bool read = guarded(mapping.bytes, [&] {
            before = counter.load(std::memory_order_acquire);
            if ((before & 1) != 0 &&
                !(reader.resting_odd_known && reader.resting_odd_count == before)) {
                return;  // a writer is at work
            }
            std::memcpy(image, mapping.bytes, screen_file_size);
            std::atomic_thread_fence(std::memory_order_acquire);
            after = counter.load(std::memory_order_relaxed);
            copied = true;
        });
        if (!file_is_whole(mapping)) {
            return screen_file_problem::wrong_size;
        }
        if (!read) {
            return screen_file_problem::unbacked;
        }
        if (copied) {
            if (after == before) {
                break;
            }
            continue;  // changed while it was copied
        }
        const auto now = std::chrono::steady_clock::now();
        if (!waiting_on_odd || before != odd_count) {
            waiting_on_odd = true;
            odd_count = before;
            odd_since = now;
        }
        const auto left = std::chrono::milliseconds(screen_odd_wait_ms) - (now - odd_since);
        if (left <= std::chrono::nanoseconds::zero()) {
            // Nobody is finishing this change: take the screen as it is.
            reader.resting_odd_known = true;
            reader.resting_odd_count = before;
            continue;
        }
        wait_on_counter(mapping, before, left);
    }
    return check_screen_header(image);
}

screen_file_problem wait_for_screen_change(const screen_mapping& mapping, std::uint32_t& count,
                                           int timeout_ms) {
    const auto counter = counter_of(mapping);
    const auto most = std::chrono::milliseconds(std::max(timeout_ms, 0));
    std::uint32_t now = 0;
    if (!guarded(mapping.bytes, [&] { now = counter.load(std::memory_order_acquire); }) ||
        !file_is_whole(mapping)) {
        timespec pause{static_cast<time_t>(most.count() / 1000),
                       static_cast<long>(most.count() % 1000) * 1'000'000L};
        nanosleep(&pause, nullptr);
        return screen_file_problem::wrong_size;
    }
    if (now == count && timeout_ms > 0) {
        wait_on_counter(mapping, now, most);
        if (!guarded(mapping.bytes, [&] { now = counter.load(std::memory_order_acquire); }) ||
            !file_is_whole(mapping)) {
            return screen_file_problem::wrong_size;
        }
    }
    count = now;
    return screen_file_problem::none;
}
