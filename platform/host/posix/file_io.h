// Whole transfers and whole-file locks on open descriptors, and the open of a
// file under the rule for links, done one way for every POSIX program of
// SHAPEGEN: a call that a signal interrupts (EINTR) is made again, and a
// transfer cut short goes on with the rest. Nothing here
// allocates or takes a lock of the process, so a signal handler may use it.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>

// What a write does when a nonblocking descriptor takes nothing more for now
// (EAGAIN): fail, or wait until it takes more.
enum class when_full { fail, wait };

// One open file descriptor, closed when its owner goes (a negative one is
// none).
class owned_descriptor {
public:
    explicit owned_descriptor(int fd) : fd_(fd) {}
    ~owned_descriptor();
    owned_descriptor(const owned_descriptor&) = delete;
    owned_descriptor& operator=(const owned_descriptor&) = delete;
    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }

private:
    int fd_;
};

// Writes all size bytes at the descriptor's position. False, with errno set,
// when they cannot all be written (EIO for a descriptor that takes no bytes).
bool write_all(int fd, const void* bytes, std::size_t size, when_full full = when_full::fail);

// Stores all size bytes from offset on. Returns the count stored; when that is
// fewer, errno says why (ENOSPC for a file that takes no more).
std::size_t write_all_at(int fd, const void* bytes, std::size_t size, off_t offset);

// Reads size bytes from offset on, fewer only where the file ends. Returns the
// count read, or -1 with errno set.
ssize_t read_all_at(int fd, void* bytes, std::size_t size, off_t offset);

// Sets the open file description's lock over the whole file: F_RDLCK,
// F_WRLCK, or F_UNLCK to let it go. It is had at once or not at all: false,
// with errno set, when it cannot be had; EAGAIN or EACCES when another holds a
// conflicting lock.
bool set_whole_file_lock(int fd, short lock_type);

// Takes flock's exclusive lock on the whole file, trying again every
// millisecond while another holds it, for at most timeout_ms. False, with
// errno set, when it is not had: EWOULDBLOCK when it is still held then.
bool wait_for_exclusive_lock(int fd, int timeout_ms);

// Opens name, from the current directory, with flags and mode as open() does,
// except that each symbolic link on the file's own name (the name's last
// part, and the last part of every link it leads to) is followed only when it
// belongs to the user running the program or to the owner of the directory
// that holds it, the kernel's protected-symlinks rule applied in every
// directory: a link that someone else planted in a directory they may write
// never leads the program to another file. A link that may not be followed
// gives EACCES. The directories on the way are the kernel's to resolve.
//
// On success, and on a failure past the last link, directory holds the
// directory where the file itself was looked for: a descriptor that the
// caller closes with close_looked_in_directory, or AT_FDCWD. At most two
// descriptors are open at any moment of the open. Async-signal-safe.
int open_without_foreign_links(const char* name, int flags, mode_t mode, int& directory);

// Closes what open_without_foreign_links left in directory, unless it is AT_FDCWD.
void close_looked_in_directory(int directory);
