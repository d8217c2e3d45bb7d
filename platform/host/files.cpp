#include "platform/files.h"

#include "platform/host/program_end.h"
#include "platform/runtime.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Host errors are sorted into the messages of the failure table; docs/errors.md
// lists the mapping.

namespace {

constexpr const char* path_not_found = "Path not found";
constexpr const char* too_many_files = "Too many files";
constexpr const char* file_not_found = "File not found";
constexpr const char* permission_denied = "Permission denied";
constexpr const char* access_error = "Path/File access error";
constexpr const char* disk_full = "Disk full";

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

// Read and write, else write only, else read only. Returns the descriptor, or
// -1 with errno from the last refusal (or from the first error that is not a
// refusal of the access mode).
int open_with_fallbacks(const char* name) {
    for (const int access : {O_RDWR, O_WRONLY, O_RDONLY}) {
        const int descriptor = open(name, access | O_CLOEXEC | O_NOCTTY);
        if (descriptor >= 0) {
            return descriptor;
        }
        if (!is_refusal(errno)) {
            return -1;
        }
    }
    return -1;
}

void lock_for_transfer(short lock_type, code_address where) {
    struct flock lock {};
    lock.l_type = lock_type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file
    if (fcntl(slot_descriptor, F_OFD_SETLK, &lock) != 0) {
        fail_run(transfer_failure_message(errno), where);
    }
}

void unlock_after_transfer() {
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    fcntl(slot_descriptor, F_OFD_SETLK, &lock);
}

}  // namespace

void open_exchange_file(const char* name, code_address where) {
    // close() is async-signal-safe: a signal's end closes the file too.
    register_end_actions(end_part::files, {close_all_files, close_all_files, nullptr});
    close_all_files();
    int descriptor = open_with_fallbacks(name);
    int open_error = errno;  // kept: the checks below may change errno
    if (descriptor < 0 && open_error == ENOENT && !current_directory_is_gone()) {
        // Missing: create it empty, close it, and open it again.
        const int created = open(name, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
        if (created < 0) {
            fail_run(create_failure_message(errno), where);
        }
        close(created);
        descriptor = open_with_fallbacks(name);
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
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got =
            pread(slot_descriptor, record + done, size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            fail_run(transfer_failure_message(errno), where);
        }
        if (got == 0) {
            break;  // end of file: the rest reads as zero
        }
        done += static_cast<std::size_t>(got);
    }
    for (std::size_t i = done; i < size; ++i) {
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
    std::size_t done = 0;
    while (done < size) {
        const ssize_t stored =
            pwrite(slot_descriptor, record + done, size - done, static_cast<off_t>(done));
        if (stored < 0 && errno == EINTR) {
            continue;
        }
        if (stored <= 0) {
            const int error = stored < 0 ? errno : ENOSPC;
            if (error == ENOSPC || error == EFBIG || error == EDQUOT) {
                close_all_files();
                fail_run(disk_full, where);
            }
            fail_run(transfer_failure_message(error), where);
        }
        done += static_cast<std::size_t>(stored);
    }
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
