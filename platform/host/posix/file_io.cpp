/*
 * Byte transfers here run in loops that advance by what the kernel took or gave, so a short count
 * only shortens the next call. The two lock functions use separate mechanisms: one asks once
 * through fcntl, the other polls flock against a steady-clock deadline. The link-checking open
 * walks a path one link at a time and keeps a descriptor on the current directory, so each check
 * and the open after it concern the same place. Failures reach the caller through errno, which is
 * why it is saved around cleanup calls.
 */
#include "platform/host/posix/file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Milliseconds of the steady clock.
long long steady_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345,678,901 ns give 12345; the part below a millisecond is dropped.
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// As many links as the kernel follows in one path.
constexpr int most_links_followed = 40;

// AT_FDCWD is a marker and not an open descriptor, so it must be neither closed nor given to
// fstat.
bool is_own_directory(int directory) { return directory != AT_FDCWD; }

// The rule of open_without_foreign_links. The link and the directory are
// looked at through descriptors that stay on them, so nothing can be swapped
// between the check and the open.
bool link_may_be_followed(int link, int directory) {
    struct stat link_status {};
    struct stat directory_status {};
    // The name may have been replaced since the open that met a link; what is no longer a link is
    // refused.
    if (fstat(link, &link_status) != 0 || !S_ISLNK(link_status.st_mode)) {
        return false;
    }
    const int status_of_directory = is_own_directory(directory)
                                        ? fstat(directory, &directory_status)
                                        : fstatat(AT_FDCWD, ".", &directory_status, 0);
    if (status_of_directory != 0) {
        return false;
    }
    // For a run as user 1000 in a directory owned by user 0, links of 1000 and of 0 are followed,
    // and one of 1001 is refused.
    return link_status.st_uid == geteuid() || link_status.st_uid == directory_status.st_uid;
}

}  // namespace

bool write_all(int fd, const void* bytes, std::size_t size, when_full full) {
    const auto* next = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t written = write(fd, next, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno == EAGAIN && full == when_full::wait) {
            // The result of poll is not needed: the next write reports whatever is wrong with the
            // descriptor.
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
        // With 60 of 100 bytes stored, the next call stores 40 at offset + 60. The descriptor's
        // own position is neither used nor moved.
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
            // The count read so far is given up, though the buffer already holds those bytes.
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
    struct flock lock {};
    lock.l_type = lock_type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file
    // The lock belongs to the open file description, so closing another descriptor of the same
    // file does not drop it, as it would a process-owned lock. F_RDLCK needs a descriptor open for
    // reading, F_WRLCK one open for writing.
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool wait_for_exclusive_lock(int fd, int timeout_ms) {
    // A timeout of zero or less still gets one try, since the deadline is looked at only after a
    // failed one.
    const long long deadline_ms = steady_ms() + (timeout_ms > 0 ? timeout_ms : 0);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        if (steady_ms() >= deadline_ms) {
            // The last try may have ended in EINTR; the caller is told of the timeout either way.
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

void close_looked_in_directory(int directory) {
    if (is_own_directory(directory)) {
        close(directory);
    }
}

int open_without_foreign_links(const char* name, int flags, mode_t mode, int& directory) {
    directory = AT_FDCWD;
    char path[PATH_MAX];
    if (std::strlen(name) >= sizeof path) {
        errno = ENAMETOOLONG;  // as open() has it, rather than another file's name cut short
        return -1;
    }
    // A copy, because the loop cuts the path at its last slash and later overwrites it with a
    // link's text.
    std::strcpy(path, name);
    for (int links_followed = 0;; ++links_followed) {
        const char* leaf = path;
        char* const last_slash = std::strrchr(path, '/');
        if (last_slash != nullptr && last_slash[1] == '\0') {
            // A name ending in a slash names a directory, never a record.
            const int descriptor = openat(directory, path, flags);
            const int error = errno;
            close_looked_in_directory(directory);
            directory = AT_FDCWD;
            errno = error;
            return descriptor;
        }
        if (last_slash != nullptr) {
            *last_slash = '\0';
            // For "/a" the cut leaves an empty path, so the root is opened instead; "d/a" opens
            // "d" and leaves "a" as the leaf. The old directory is closed only afterwards, as a
            // relative path starts from it.
            const int parent = openat(directory, last_slash == path ? "/" : path,
                                      O_PATH | O_DIRECTORY | O_CLOEXEC);
            const int error = errno;
            close_looked_in_directory(directory);
            directory = AT_FDCWD;
            if (parent < 0) {
                errno = error;
                return -1;
            }
            directory = parent;
            leaf = last_slash + 1;
        }
        // The leaf is a single name, so ELOOP here means that it is itself a link.
        const int descriptor = openat(directory, leaf, flags | O_NOFOLLOW, mode);
        if (descriptor >= 0 || errno != ELOOP) {
            return descriptor;
        }
        if (links_followed == most_links_followed) {
            // errno is still ELOOP from the open above.
            return -1;
        }
        const int link = openat(directory, leaf, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (link < 0) {
            return -1;
        }
        if (!link_may_be_followed(link, directory)) {
            close(link);
            errno = EACCES;
            return -1;
        }
        // The link's text, read from the link that was checked.
        const ssize_t length = readlinkat(link, "", path, sizeof path - 1);
        const int error = errno;
        close(link);
        // A text that fills the buffer may have been cut short, so it is refused rather than
        // followed.
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof path - 1) {
            errno = length < 0 ? error : ENAMETOOLONG;
            return -1;
        }
        path[length] = '\0';
        // A relative link leads on from the directory that holds it, which
        // is the one in `directory` now.
    }
}
