#include "platform/files.h"

#include "platform/failure_sites.h"
#include "platform/host/posix/end_signals.h"
#include "platform/host/posix/file_io.h"
#include "platform/host/run_log_line.h"
#include "platform/runtime.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Host errors are sorted into the messages of the failure table; docs/errors.md
// lists the mapping.

namespace {

using namespace failure_message;

// The single file slot.
int slot_descriptor = -1;

bool current_directory_is_gone() {
    struct stat status {};
    return stat(".", &status) != 0 || status.st_nlink == 0;
}

bool is_refusal(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == EISDIR ||
           error == ETXTBSY;
}

// A failed open of an existing name, or of the path on the way to it.
const char* open_failure_message(int error) {
    if (error == ENOTDIR) {
        return path_not_found;
    }
    if (error == ENOENT && current_directory_is_gone()) {
        return path_not_found;
    }
    return access_error;
}

const char* create_failure_message(int error) {
    switch (error) {
        case ENOENT:
            return current_directory_is_gone() ? path_not_found : file_not_found;
        case ENOTDIR:
            return path_not_found;
        case ENOSPC:
        case EDQUOT:
        case EMLINK:
            return too_many_files;
        default:
            return access_error;
    }
}

const char* transfer_failure_message(int error) {
    return (error == EAGAIN || error == EACCES) ? permission_denied : access_error;
}

// Read and write, else write only (only to write), else read only. Returns
// the descriptor, or -1 with errno from the last refusal (or from the first
// error that is not a refusal of the access mode). A directory is no file:
// it is refused as an open of it for writing is (EISDIR).
int open_with_fallbacks(const char* name, exchange_use use) {
    for (const int access : {O_RDWR, O_WRONLY, O_RDONLY}) {
        if (access == O_WRONLY && use == exchange_use::read) {
            continue;
        }
        int directory = AT_FDCWD;
        const int descriptor =
            open_without_foreign_links(name, access | O_CLOEXEC | O_NOCTTY, 0666, directory);
        const int error = errno;
        close_looked_in_directory(directory);
        struct stat status {};
        if (descriptor >= 0 && fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
            close(descriptor);
            errno = EISDIR;
            return -1;
        }
        if (descriptor >= 0) {
            return descriptor;
        }
        errno = error;
        if (!is_refusal(errno)) {
            return -1;
        }
    }
    return -1;
}

// A sync that reports EINVAL (a device or a pipe, or a file system without
// syncs) leaves the file as durable as it gets.
int sync_descriptor(int descriptor, int (*sync)(int)) {
    int synced = -1;
    do {
        synced = sync(descriptor);
    } while (synced != 0 && errno == EINTR);
    return synced == 0 || errno == EINVAL || errno == EROFS ? 0 : -1;
}

// Creates the missing file empty, and makes its directory entry durable, or
// ends the run.
void create_empty(const char* name, code_address where) {
    int directory = AT_FDCWD;
    const int created = open_without_foreign_links(name, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY,
                                                   0666, directory);
    int error = errno;
    if (created < 0) {
        close_looked_in_directory(directory);
        fail_run(create_failure_message(error), where);
    }
    close(created);
    // A directory that the user may enter and write but not read cannot be
    // opened for its sync; the file's own data is still synced at its write.
    const int entries = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close_looked_in_directory(directory);
    if (entries >= 0) {
        const bool synced = sync_descriptor(entries, fsync) == 0;
        error = errno;
        close(entries);
        if (!synced) {
            fail_run(create_failure_message(error), where);
        }
    }
}

bool is_full(int error) { return error == ENOSPC || error == EFBIG || error == EDQUOT; }

[[noreturn]] void fail_full(code_address where) {
    close_all_files();
    fail_run(disk_full, where);
}

// A transfer stores all of its bytes or none: one that could not go whole
// reports "Disk full" before its first byte. The process's file-size limit
// is checked first, then the space for the bytes is reserved, which an
// existing file already has; a file system that cannot reserve (or a file
// that is not a regular one) is written as it is.
void reserve_for_transfer(std::size_t size, code_address where) {
    rlimit file_size_limit{};
    if (getrlimit(RLIMIT_FSIZE, &file_size_limit) == 0 &&
        file_size_limit.rlim_cur != RLIM_INFINITY && file_size_limit.rlim_cur < size) {
        fail_full(where);
    }
    int reserved = -1;
    do {
        reserved = fallocate(slot_descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
    } while (reserved != 0 && errno == EINTR);
    if (reserved != 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
        fail_full(where);
    }
}

// The stored bytes reach the disk before the transfer ends.
void make_transfer_durable(code_address where) {
    if (sync_descriptor(slot_descriptor, fdatasync) != 0) {
        if (is_full(errno)) {
            fail_full(where);
        }
        fail_run(access_error, where);
    }
}

void lock_for_transfer(short lock_type, code_address where) {
    if (!set_whole_file_lock(slot_descriptor, lock_type)) {
        fail_run(transfer_failure_message(errno), where);
    }
}

void unlock_after_transfer() { set_whole_file_lock(slot_descriptor, F_UNLCK); }

}  // namespace

void open_exchange_file(const char* name, exchange_use use, code_address where) {
    close_all_files();
    int descriptor = open_with_fallbacks(name, use);
    int open_error = errno;  // kept: the checks below may change errno
    if (descriptor < 0 && open_error == ENOENT && !current_directory_is_gone()) {
        // Missing: create it empty, close it, and open it again.
        create_empty(name, where);
        descriptor = open_with_fallbacks(name, use);
        open_error = errno;
        if (descriptor < 0 && open_error == ENOENT) {
            fail_run(file_not_found, where);
        }
    }
    if (descriptor < 0) {
        fail_run(open_failure_message(open_error), where);
    }
    slot_descriptor = descriptor;
}

void read_exchange_file(std::uint8_t* record, std::size_t size, code_address where) {
    const end_signals_held held;
    lock_for_transfer(F_RDLCK, where);
    const ssize_t got = read_all_at(slot_descriptor, record, size, 0);
    if (got < 0) {
        fail_run(transfer_failure_message(errno), where);
    }
    // Past the end of the file the rest reads as zero.
    for (auto i = static_cast<std::size_t>(got); i < size; ++i) {
        record[i] = 0;
    }
    unlock_after_transfer();
}

void write_exchange_file(const std::uint8_t* record, std::size_t size, code_address where) {
    // Past the file-size limit, write reports EFBIG instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // A signal never leaves a record half-written.
    const end_signals_held held;
    lock_for_transfer(F_WRLCK, where);
    reserve_for_transfer(size, where);
    if (write_all_at(slot_descriptor, record, size, 0) != size) {
        const int error = errno;
        if (is_full(error)) {
            fail_full(where);
        }
        fail_run(transfer_failure_message(error), where);
    }
    // Told while the end is still held: a run stopped from here on is logged
    // with what the file now holds.
    log_record_stored();
    make_transfer_durable(where);
    unlock_after_transfer();
}

void close_exchange_file(code_address where) {
    if (slot_descriptor < 0) {
        return;
    }
    const int descriptor = slot_descriptor;
    slot_descriptor = -1;
    // On Linux the descriptor is released even when close reports EINTR.
    if (close(descriptor) != 0 && errno != EINTR) {
        fail_run(transfer_failure_message(errno), where);
    }
}

void close_all_files() {
    if (slot_descriptor >= 0) {
        close(slot_descriptor);
        slot_descriptor = -1;
    }
}
