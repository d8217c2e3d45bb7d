/*
 * Moves whole blocks of bytes through descriptors by repeating the system call until nothing is
 * left, the file ends or an error stops it. The positioned transfers keep their place in a local
 * count and leave the descriptor's own position alone. Locks come in two kinds: an fcntl lock
 * tried once, and a flock lock polled against a steady-clock deadline. Failures leave their reason
 * in errno, which a caller must read before its next call.
 */
#include "platform/host/posix/file_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Milliseconds of the steady clock.
long long steady_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345,678,901 ns give 12345.
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace

bool write_all(int fd, const void* bytes, std::size_t size, when_full full) {
    const auto* next = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t written = write(fd, next, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // With when_full::fail, EAGAIN falls through to the failure below, and bytes written
        // before it stay written.
        if (written < 0 && errno == EAGAIN && full == when_full::wait) {
            pollfd ready{fd, POLLOUT, 0};
            poll(&ready, 1, -1);
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

std::size_t write_all_at(int fd, const void* bytes, std::size_t size, off_t offset) {
    const auto* start = static_cast<const char*>(bytes);
    std::size_t done = 0;
    while (done < size) {
        // If the first call stores 700 of 1024 bytes at offset 0, the next one sends the remaining
        // 324 to offset 700.
        const ssize_t stored =
            pwrite(fd, start + done, size - done, offset + static_cast<off_t>(done));
        if (stored < 0 && errno == EINTR) {
            continue;
        }
        if (stored <= 0) {
            if (stored == 0) {
                errno = ENOSPC;
            }
            break;
        }
        done += static_cast<std::size_t>(stored);
    }
    return done;
}

ssize_t read_all_at(int fd, void* bytes, std::size_t size, off_t offset) {
    auto* start = static_cast<char*>(bytes);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(fd, start + done, size - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;  // the end of the file
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

bool set_whole_file_lock(int fd, short lock_type) {
    // The zeroed struct matters: F_OFD_SETLK requires l_pid to be 0.
    struct flock lock {};
    lock.l_type = lock_type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool wait_for_exclusive_lock(int fd, int timeout_ms) {
    // A negative timeout counts as zero; the lock is still tried once, because the deadline is
    // checked after the attempt.
    const long long deadline_ms = steady_ms() + (timeout_ms > 0 ? timeout_ms : 0);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        if (steady_ms() >= deadline_ms) {
            // The last attempt may have ended with EINTR, so the timeout's own error is set here.
            errno = EWOULDBLOCK;
            return false;
        }
        const timespec pause{0, 1'000'000};
        nanosleep(&pause, nullptr);
    }
}

owned_descriptor::~owned_descriptor() {
    if (fd_ >= 0) {
        close(fd_);
    }
}
