// The host's whole transfers and whole-file locks on descriptors, on real
// files, devices and pipes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/host/posix/file_io.h"
#include "support/process.h"

namespace {

// Runs the host's reads and writes at an offset, its whole writes to a stream and its two kinds of
// lock through tables of cases, on temporary files, a pipe and /dev/full. Cases open their files
// through this one helper, which adds O_CLOEXEC; none passes O_CREAT, so a test has to write its
// file before opening it. Where a failure is expected, errno is zeroed before the call and checked
// right after it, so a value left by an earlier call cannot pass for the result.
int open_file(const std::filesystem::path& path, int flags) {
    return open(path.c_str(), flags | O_CLOEXEC, 0644);
}

// A read that meets the end of the file is no error: it returns the shorter count. Ten bytes asked
// for at offset 4 of "abcdef" give 2, and a read at offset 6 gives 0.
TEST(FileIo, ReadsGiveWhatTheFileHoldsFromTheOffset) {
    struct read_case {
        const char* name;
        off_t offset;
        std::size_t size;
        std::string expected;
    };
    const read_case cases[] = {
        {"within the file", 1, 2, "bc"},
        {"the whole file", 0, 6, "abcdef"},
        {"past the end: what there is", 4, 10, "ef"},
        {"at the end: nothing", 6, 4, ""},
    };
    temp_dir directory;
    write_file(directory.path() / "file", "abcdef");
    const owned_descriptor file(open_file(directory.path() / "file", O_RDONLY));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes(c.size, '\0');
        const ssize_t got = read_all_at(file.get(), bytes.data(), c.size, c.offset);
        EXPECT_EQ(got, static_cast<ssize_t>(c.expected.size()));
        // Only the bytes the case expects are compared; what the buffer holds after a short read
        // is left open.
        EXPECT_EQ(bytes.substr(0, c.expected.size()), c.expected);
    }
}

// The result is a count of bytes stored, not a yes or no, so a failure shows as a count below the
// size with errno giving the reason.
TEST(FileIo, WritesStoreEveryByteAtTheOffsetOrSayWhyNot) {
    struct write_case {
        const char* name;
        const char* path;  // a device; empty: a file of the test's, holding "abcdef"
        int flags;
        off_t offset;
        std::string bytes;
        std::size_t expected_stored;
        int expected_errno;  // when fewer are stored
        std::string expected_file;
    };
    // Writing at offset 8 of a six-byte file leaves bytes 6 and 7 as a gap that reads as zeros.
    // The expected string needs its explicit length of 9, as it would otherwise end at the first
    // NUL.
    const write_case cases[] = {
        {"inside the file, the rest kept", "", O_WRONLY, 2, "XY", 2, 0, "abXYef"},
        {"past the end, the file grows", "", O_WRONLY, 8, "Z", 1, 0, std::string("abcdef\0\0Z", 9)},
        {"a file opened for reading", "", O_RDONLY, 0, "XY", 0, EBADF, "abcdef"},
        {"a device that is full", "/dev/full", O_WRONLY, 0, "XY", 0, ENOSPC, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh directory and file, since the writes change the contents the next
        // case starts from.
        temp_dir directory;
        const bool own_file = c.path[0] == '\0';
        const std::filesystem::path path = own_file ? directory.path() / "file" : c.path;
        if (own_file) write_file(path, "abcdef");
        const owned_descriptor file(open_file(path, c.flags));
        errno = 0;
        EXPECT_EQ(write_all_at(file.get(), c.bytes.data(), c.bytes.size(), c.offset),
                  c.expected_stored);
        if (c.expected_errno != 0) {
            EXPECT_EQ(errno, c.expected_errno);
        }
        // The device is not read back: /dev/full supplies zeros without end, so there are no
        // stored contents to compare.
        if (own_file) {
            EXPECT_EQ(read_file(path), c.expected_file);
        }
    }
}

TEST(FileIo, AWriteThatCannotGoOnFailsOrWaitsAsAsked) {
    struct stream_case {
        const char* name;
        const char* device;  // null: a nonblocking pipe, more than full
        when_full full;
        bool expected_whole;
        int expected_errno;  // when not whole
    };
    // The first two rows differ only in what a full pipe means: fail gives up with EAGAIN, wait
    // goes on once there is room. ENOSPC ends the write even under wait, because waiting would not
    // make room on that device.
    const stream_case cases[] = {
        {"a full pipe, failing", nullptr, when_full::fail, false, EAGAIN},
        {"a full pipe, waited for while a reader empties it", nullptr, when_full::wait, true, 0},
        {"a device that is full", "/dev/full", when_full::wait, false, ENOSPC},
    };
    // More than a pipe holds.
    const std::string bytes(1 << 20, 'x');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2] = {-1, -1};
        if (c.device != nullptr) {
            ends[1] = open_file(c.device, O_WRONLY);
        } else {
            EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
            // Only the writing end is made nonblocking. The reading end still blocks, so the
            // reader thread sleeps until bytes arrive.
            fcntl(ends[1], F_SETFL, O_NONBLOCK);
        }
        // The reading end stays open even when nobody reads from it; with no reader left, the
        // write would fail with EPIPE instead of finding the pipe full.
        const owned_descriptor reading(ends[0]);
        const owned_descriptor writing(ends[1]);
        std::size_t read_count = 0;
        std::thread reader;
        // The reader has to run before write_all starts, as the write waits on this thread and
        // nothing else empties the pipe.
        if (c.expected_whole) {
            reader = std::thread([&] {
                char buffer[65536];
                // The loop stops on the byte count because the writing end is still open here, so
                // the end of the stream would not come.
                while (read_count < bytes.size()) {
                    const ssize_t got = read(reading.get(), buffer, sizeof buffer);
                    if (got <= 0) break;
                    read_count += static_cast<std::size_t>(got);
                }
            });
        }
        errno = 0;
        EXPECT_EQ(write_all(writing.get(), bytes.data(), bytes.size(), c.full), c.expected_whole);
        if (!c.expected_whole) {
            EXPECT_EQ(errno, c.expected_errno);
        }
        // Joining first makes it sound to look at read_count, which the reader thread changes
        // without a lock.
        if (reader.joinable()) reader.join();
        if (c.expected_whole) {
            EXPECT_EQ(read_count, bytes.size());
        }
    }
}

// Both descriptors belong to this process, so the refused rows hold only if a lock belongs to the
// open file description. Ordinary fcntl locks belong to the process and would not conflict here.
TEST(FileIo, AWholeFileLockIsHadOnlyBesideLocksThatAllowIt) {
    struct lock_case {
        const char* name;
        short held;  // by another open file description; F_UNLCK: none
        short wanted;
        bool expected_had;
    };
    const lock_case cases[] = {
        {"a read lock beside a read lock", F_RDLCK, F_RDLCK, true},
        {"a write lock beside a read lock", F_RDLCK, F_WRLCK, false},
        {"a read lock beside a write lock", F_WRLCK, F_RDLCK, false},
        {"a write lock beside none", F_UNLCK, F_WRLCK, true},
    };
    temp_dir directory;
    const std::filesystem::path path = directory.path() / "file";
    write_file(path, "abcdef");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const owned_descriptor other(open_file(path, O_RDWR));
        const owned_descriptor ours(open_file(path, O_RDWR));
        EXPECT_TRUE(set_whole_file_lock(other.get(), c.held));
        errno = 0;
        EXPECT_EQ(set_whole_file_lock(ours.get(), c.wanted), c.expected_had);
        if (!c.expected_had) {
            // POSIX lets a refused lock report either value.
            EXPECT_TRUE(errno == EAGAIN || errno == EACCES) << errno;
        }
        // Let go, the other's lock is had.
        EXPECT_TRUE(set_whole_file_lock(ours.get(), F_UNLCK));
        EXPECT_TRUE(set_whole_file_lock(other.get(), F_UNLCK));
        // A write lock is the strictest request, so getting it shows that nothing of the other's
        // lock is left.
        EXPECT_TRUE(set_whole_file_lock(ours.get(), F_WRLCK));
    }
}

// The holder uses flock, whose locks belong to the open file description; opening the file twice
// is what makes the two descriptors compete.
TEST(FileIo, AnExclusiveLockIsWaitedForUntilItIsFreeOrTheTimeIsUp) {
    struct wait_case {
        const char* name;
        bool held;
        bool let_go_meanwhile;
        int timeout_ms;
        bool expected_had;
    };
    // The 60000 ms is only a ceiling: the lock is let go after about 50 ms and the wait should end
    // then. The 20 ms row has to run out of time.
    const wait_case cases[] = {
        {"free", false, false, 0, true},
        {"held for good, no time to wait", true, false, 0, false},
        {"held for good, a short wait", true, false, 20, false},
        {"let go while waited for", true, true, 60000, true},
    };
    temp_dir directory;
    const std::filesystem::path path = directory.path() / "file";
    write_file(path, "abcdef");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const owned_descriptor other(open_file(path, O_RDWR));
        const owned_descriptor ours(open_file(path, O_RDWR));
        if (c.held) {
            EXPECT_EQ(flock(other.get(), LOCK_EX), 0);
        }
        std::thread letting_go;
        if (c.let_go_meanwhile) {
            // Another thread can release the lock because it is tied to the description, not to
            // the thread that took it.
            letting_go = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                flock(other.get(), LOCK_UN);
            });
        }
        errno = 0;
        EXPECT_EQ(wait_for_exclusive_lock(ours.get(), c.timeout_ms), c.expected_had);
        if (!c.expected_had) {
            EXPECT_EQ(errno, EWOULDBLOCK);
        }
        // The thread uses other by reference, so it must end before the descriptor goes out of
        // scope; destroying a thread still joinable would also end the process.
        if (letting_go.joinable()) letting_go.join();
    }
}

}  // namespace
