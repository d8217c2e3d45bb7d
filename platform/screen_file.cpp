/*
 * Creates, checks, maps and updates a screen image in a file that several processes may map at
 * once. Creation formats the whole image in memory, then either puts a new file in place or
 * rewrites the existing one. Mapping accepts a file only if its size, magic and version pass, the
 * same check that decides whether a rewrite carries on the old count. Through a mapping, a program
 * changes mode, palette or pixels first and announces the change afterwards by the counter, which
 * is also the futex word that waiting processes sleep on.
 */
#include "platform/screen_file.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/display.h"

// The counter is shared with other processes through the mapping and is
// incremented in place, so it must be a native little-endian u32.
static_assert(std::endian::native == std::endian::little,
              "the screen file's counter is updated in place as a native little-endian u32");
// A mapping starts on a page boundary, so an offset divisible by 4 is enough to align the counter
// for atomic access.
static_assert(std::atomic_ref<std::uint32_t>::required_alignment <= 4);
static_assert(screen_file_counter_offset % 4 == 0);

namespace {

std::string describe(const char* path, const std::string& what) {
    return std::string(path) + ": " + what;
}

std::string describe_errno(const char* path, int error) {
    return describe(path, std::strerror(error));
}

// bytes is read only for wrong_version, so a caller reporting wrong_size may pass nullptr.
std::string describe_problem(const char* path, screen_file_problem problem, std::size_t size,
                             const std::uint8_t* bytes) {
    switch (problem) {
        case screen_file_problem::wrong_size:
            return describe(path, "is " + std::to_string(size) + " bytes, a screen file has " +
                                      std::to_string(screen_file_size));
        case screen_file_problem::wrong_magic:
            return describe(path, "not a screen file (it does not start with \"SGSCREEN\")");
        case screen_file_problem::wrong_version:
            return describe(path,
                            "screen file format version " +
                                std::to_string(read_u32_le(bytes + screen_file_version_offset)) +
                                ", only version 1 is known");
        default:
            return describe(path, "cannot be used as a screen file");
    }
}

// Loops because pwrite may store less than asked: if 4096 of 64800 bytes go out, the next round
// writes 60704 bytes at offset 4096. On failure errno holds the reason, which callers turn into
// their message.
bool write_all(int fd, const std::uint8_t* bytes, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t written = pwrite(fd, bytes, size, offset);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                // A write of zero bytes sets no errno, so one is supplied here; otherwise the
                // message would show a stale error.
                errno = ENOSPC;
            }
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
    }
    return true;
}

// Reads the change counter of an existing valid screen file, so that a
// replacement goes on from it; 0 when there is none.
std::uint32_t counter_of_existing(int fd) {
    std::vector<std::uint8_t> image(screen_file_size);
    struct stat status {};
    // The size is compared before the read, and the whole image is read so that check_screen_image
    // can judge it. A file just created by the caller has size 0 and gives 0.
    if (fstat(fd, &status) != 0 || static_cast<std::size_t>(status.st_size) != screen_file_size ||
        pread(fd, image.data(), image.size(), 0) != static_cast<ssize_t>(image.size()) ||
        check_screen_image(image.data(), image.size()) != screen_file_problem::none) {
        return 0;
    }
    return read_u32_le(image.data() + screen_file_counter_offset);
}

// A new file: written in full under a temporary name, then linked into place,
// so that nobody ever maps a half-written screen and an existing file is never
// replaced.
bool create_new(const char* path, const std::vector<std::uint8_t>& image, std::string& message) {
    // mkstemp overwrites the six X characters in this string with the name it chose. The temporary
    // file lies beside path because link and rename work only within one file system.
    std::string temporary = std::string(path) + ".XXXXXX";
    const int fd = mkstemp(temporary.data());  // 0600
    if (fd < 0) {
        // The directory may refuse temporary names; create the file directly.
        const int direct = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (direct < 0) {
            message = errno == EEXIST ? describe(path, "already exists (--force replaces it)")
                                      : describe_errno(path, errno);
            return false;
        }
        // O_EXCL guarantees that this call made the file, so removing it after a failed write
        // cannot delete somebody else's. The fchmod restores permission bits that the umask may
        // have taken from the 0600 given to open.
        const bool written =
            fchmod(direct, 0600) == 0 && write_all(direct, image.data(), image.size(), 0);
        const int error = errno;
        close(direct);
        if (!written) {
            unlink(path);
            message = describe_errno(path, error);
        }
        return written;
    }
    const bool written = write_all(fd, image.data(), image.size(), 0);
    // Saved at once, since close and unlink may change errno before the message is built.
    const int write_error = errno;
    close(fd);
    if (!written) {
        unlink(temporary.c_str());
        message = describe_errno(path, write_error);
        return false;
    }
    // link fails with EEXIST when path is taken, so the test and the placing are one atomic step.
    if (link(temporary.c_str(), path) != 0) {
        const int error = errno;
        if (error == EEXIST) {
            unlink(temporary.c_str());
            message = describe(path, "already exists (--force replaces it)");
            return false;
        }
        // No hard links on this file system: rename cannot refuse to replace,
        // so check first (the window between check and rename is harmless:
        // both writers make the same kind of file).
        struct stat status {};
        if (lstat(path, &status) == 0) {
            unlink(temporary.c_str());
            message = describe(path, "already exists (--force replaces it)");
            return false;
        }
        if (rename(temporary.c_str(), path) != 0) {
            const int rename_error = errno;
            unlink(temporary.c_str());
            message = describe_errno(path, rename_error);
            return false;
        }
        // After the rename the temporary name no longer exists, so there is nothing to unlink.
        return true;
    }
    // Only the extra name goes; the file lives on under path.
    unlink(temporary.c_str());
    return true;
}

// An existing file is rewritten in place: a program that has it mapped keeps
// seeing it, and sees the counter move on.
bool replace_existing(const char* path, std::vector<std::uint8_t>& image, std::string& message) {
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        message = describe_errno(path, errno);
        return false;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        message = describe(path, "not a regular file");
        return false;
    }
    // Read before anything is written, because the size change and the writes below would destroy
    // the old count. A valid file at 41 goes on to 42; a new or invalid one starts at 1.
    const std::uint32_t counter = counter_of_existing(fd) + 1;
    bool done = fchmod(fd, 0600) == 0;
    if (done && static_cast<std::size_t>(status.st_size) != screen_file_size) {
        done = ftruncate(fd, static_cast<off_t>(screen_file_size)) == 0;
    }
    // Everything but the counter first, then the counter: a watcher that sees
    // the new count finds the new contents.
    std::uint8_t counter_bytes[4];
    write_u32_le(counter_bytes, counter);
    // Writes bytes 0 to 15, then 20 to 64799, then the counter at 16 to 19. The counter inside
    // image is skipped, so the count derived from the old file is the one stored. The && chain
    // stops at the first failure, which leaves its errno for the message.
    done = done && write_all(fd, image.data(), screen_file_counter_offset, 0) &&
           write_all(fd, image.data() + screen_file_reserved_offset,
                     screen_file_size - screen_file_reserved_offset,
                     static_cast<off_t>(screen_file_reserved_offset)) &&
           write_all(fd, counter_bytes, sizeof counter_bytes,
                     static_cast<off_t>(screen_file_counter_offset));
    const int error = errno;
    close(fd);
    if (!done) {
        message = describe_errno(path, error);
    }
    return done;
}

// The mapping must hold a mapped file: the reference points straight into its bytes, so atomic
// operations on it act on the memory shared with other processes.
std::atomic_ref<std::uint32_t> counter_of(const screen_mapping& mapping) {
    return std::atomic_ref<std::uint32_t>(
        *reinterpret_cast<std::uint32_t*>(mapping.bytes + screen_file_counter_offset));
}

}  // namespace

std::uint32_t read_u32_le(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Lowest byte first: 0x01020304 is stored as 04 03 02 01, and read_u32_le reverses this. Working
// by bytes puts no alignment demand on the address.
void write_u32_le(std::uint8_t* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

screen_file_problem check_screen_image(const std::uint8_t* bytes, std::size_t size) {
    // The size comes first because the later checks read header bytes that a shorter buffer might
    // not have.
    if (size != screen_file_size) {
        return screen_file_problem::wrong_size;
    }
    // The magic is eight characters without a terminating zero, so it is compared as raw memory.
    if (std::memcmp(bytes + screen_file_magic_offset, screen_file_magic,
                    sizeof screen_file_magic) != 0) {
        return screen_file_problem::wrong_magic;
    }
    if (read_u32_le(bytes + screen_file_version_offset) != screen_file_version) {
        return screen_file_problem::wrong_version;
    }
    return screen_file_problem::none;
}

void format_screen_image(std::uint8_t* bytes, std::uint32_t mode, std::uint32_t counter,
                         const std::uint8_t* palette) {
    // Clears the reserved bytes and the pixels, which none of the later stores touch.
    std::memset(bytes, 0, screen_file_size);
    std::memcpy(bytes + screen_file_magic_offset, screen_file_magic, sizeof screen_file_magic);
    write_u32_le(bytes + screen_file_version_offset, screen_file_version);
    write_u32_le(bytes + screen_file_mode_offset, mode);
    write_u32_le(bytes + screen_file_counter_offset, counter);
    std::memcpy(bytes + screen_file_palette_offset, palette, screen_file_palette_size);
}

screen_file_problem map_screen_file(const char* path, bool writable, screen_mapping& mapping,
                                    std::string& message) {
    // Cleared first, so that every failure return leaves bytes null and unmap_screen_file can
    // still be called.
    mapping = {};
    const int fd = open(path, (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        message = describe_errno(path, error);
        return error == ENOENT ? screen_file_problem::missing : screen_file_problem::unreadable;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        message = describe(path, "not a regular file");
        return screen_file_problem::unreadable;
    }
    // Checked before mapping, because touching mapped pages that lie wholly beyond the end of a
    // file raises SIGBUS.
    if (static_cast<std::size_t>(status.st_size) != screen_file_size) {
        close(fd);
        message = describe_problem(path, screen_file_problem::wrong_size,
                                   static_cast<std::size_t>(status.st_size), nullptr);
        return screen_file_problem::wrong_size;
    }
    void* bytes =
        mmap(nullptr, screen_file_size, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, fd, 0);
    const int map_error = errno;
    // The mapping stays valid without the descriptor. errno was saved above because close may
    // change it.
    close(fd);
    if (bytes == MAP_FAILED) {
        message = describe_errno(path, map_error);
        return screen_file_problem::unreadable;
    }
    auto* image = static_cast<std::uint8_t*>(bytes);
    const screen_file_problem problem = check_screen_image(image, screen_file_size);
    if (problem != screen_file_problem::none) {
        // Built before munmap, since the message for a wrong version reads the version from the
        // mapped bytes.
        message = describe_problem(path, problem, screen_file_size, image);
        munmap(bytes, screen_file_size);
        return problem;
    }
    mapping.bytes = image;
    mapping.writable = writable;
    return screen_file_problem::none;
}

void unmap_screen_file(screen_mapping& mapping) {
    if (mapping.bytes != nullptr) {
        munmap(mapping.bytes, screen_file_size);
    }
    // Resetting the fields makes a second call do nothing. Pointers obtained earlier from the
    // mapping are invalid from here on.
    mapping = {};
}

bool create_screen_file(const char* path, std::uint32_t mode, bool replace, std::string& message) {
    static const std::uint8_t no_palette[screen_file_palette_size] = {};
    std::vector<std::uint8_t> image(screen_file_size);
    // A new file keeps this count of 0; replace_existing puts its own count in the file instead.
    format_screen_image(image.data(), mode, 0,
                        mode == graphics_video_mode ? default_palette() : no_palette);
    return replace ? replace_existing(path, image, message) : create_new(path, image, message);
}

std::uint32_t screen_video_mode(const screen_mapping& mapping) {
    return read_u32_le(mapping.bytes + screen_file_mode_offset);
}

// Needs a writable mapping. The store alone wakes nobody; call note_screen_change after it.
void set_screen_video_mode(screen_mapping& mapping, std::uint32_t mode) {
    write_u32_le(mapping.bytes + screen_file_mode_offset, mode);
}

// Points into the shared memory, valid until the unmapping. Colour i starts at byte 3 * i, so
// colour 19 occupies bytes 57 to 59.
std::uint8_t* screen_file_palette(const screen_mapping& mapping) {
    return mapping.bytes + screen_file_palette_offset;
}

// The pixel at column x of row y is at 320 * y + x: column 10 of row 2 is byte 650.
std::uint8_t* screen_file_pixels(const screen_mapping& mapping) {
    return mapping.bytes + screen_file_pixels_offset;
}

std::uint32_t screen_change_count(const screen_mapping& mapping) {
    return counter_of(mapping).load(std::memory_order_acquire);
}

void note_screen_change(screen_mapping& mapping) {
    // The increment must precede the wake: a waiter woken earlier would find the old count and
    // could go back to sleep. The release ordering publishes the pixel, palette and mode stores
    // made before it. Past 4294967295 the count wraps to 0, so watchers should compare for
    // difference, not for greater.
    counter_of(mapping).fetch_add(1, std::memory_order_release);
    // The counter's word is a futex shared through the file: every process
    // that maps the file and waits on it is woken.
    syscall(SYS_futex, mapping.bytes + screen_file_counter_offset, FUTEX_WAKE, INT_MAX, nullptr,
            nullptr, 0);
}

// The result may still equal seen, after a timeout or an interrupting signal, so the caller has to
// compare it. A timeout of zero or less just polls.
std::uint32_t wait_for_screen_change(const screen_mapping& mapping, std::uint32_t seen,
                                     int timeout_ms) {
    const std::uint32_t now = screen_change_count(mapping);
    if (now != seen || timeout_ms <= 0) {
        return now;
    }
    // Splits milliseconds into seconds and nanoseconds: 1500 becomes 1 s and 500000000 ns.
    timespec timeout{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1'000'000L};
    // The kernel compares the word with seen before sleeping and returns EAGAIN if they differ, so
    // a change made since the load above is not missed.
    const long waited = syscall(SYS_futex, mapping.bytes + screen_file_counter_offset, FUTEX_WAIT,
                                seen, &timeout, nullptr, 0);
    if (waited != 0 && errno != ETIMEDOUT && errno != EAGAIN && errno != EINTR) {
        // No futex on this mapping: wait out the time instead.
        nanosleep(&timeout, nullptr);
    }
    // Read again because the outcome of the wait does not tell whether the counter moved.
    return screen_change_count(mapping);
}
