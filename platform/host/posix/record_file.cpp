// shapegen-record's record files on POSIX: an open-file-description lock
// (F_OFD_SETLK) on the whole file, the run's own kind, so that neither side
// ever sees half a record; links, mode and owner all stay with the file.
#include "platform/host/record_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/host/posix/file_io.h"

namespace {

using file_failure = record_file_failure;
constexpr std::size_t record_size = record_file_bytes;

std::string system_error(const std::string& path, int error) {
    return path + ": " + std::strerror(error);
}

// "a/b/rec" gives "a/b", "/rec" gives "/", and a bare "rec" gives ".".
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A file whose directory does not exist (or was removed), as a run in that
// directory would report it.
file_failure path_not_found(const std::string& path) {
    return {path + ": Path not found (a run there ends with this error report)"};
}

bool directory_is_missing(const std::string& path) {
    struct stat status {};
    // A directory that was removed while it is still the current one can be looked up as ".", but
    // its link count is 0.
    return stat(directory_of(path).c_str(), &status) != 0 || status.st_nlink == 0;
}

// The signals held back while a record is changed, and the mask before.
struct held_signals_state {
    int depth = 0;
    sigset_t before{};
};

held_signals_state held_signals;

}  // namespace

void hold_end_of_tool() {
    // Only the outermost hold saves the mask. A nested one would overwrite it with a mask that
    // already blocks these signals, and the last release would then leave them blocked.
    if (held_signals.depth++ > 0) return;
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        sigaddset(&signals, signal_number);
    }
    sigprocmask(SIG_BLOCK, &signals, &held_signals.before);
}

void release_end_of_tool() {
    // Each call must pair with an earlier hold. At depth 2 this only counts down; at depth 1 it
    // puts the mask back, and a signal that came meanwhile is delivered then.
    if (--held_signals.depth > 0) return;
    sigprocmask(SIG_SETMASK, &held_signals.before, nullptr);
}

record_file::~record_file() {
    // Closing also gives up a lock taken by lock(), since such a lock ends with the last
    // descriptor of its open file description.
    if (descriptor_ >= 0) close(descriptor_);
}

bool record_file::open_existing(const std::string& path, bool for_writing) {
    path_ = path;
    // O_NONBLOCK keeps a read-only open of a named pipe from waiting for a writer, so
    // check_regular gets to refuse it. O_NOCTTY keeps a terminal from becoming the controlling
    // one.
    descriptor_ =
        open(path.c_str(), (for_writing ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor_ < 0 && errno == ENOTDIR) throw path_not_found(path);
    // False is kept for a missing file in a directory that exists, the one case in which
    // open_or_create may go on to make it.
    if (descriptor_ < 0 && errno == ENOENT) {
        if (directory_is_missing(path)) throw path_not_found(path);
        return false;
    }
    if (descriptor_ < 0) throw file_failure{system_error(path, errno)};
    check_regular();
    return true;
}

void record_file::open_or_create(const std::string& path) {
    constexpr int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // Twice at most: a file made by another program meanwhile is opened.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (open_existing(path, true)) return;
        // O_EXCL makes this call either create the file itself or fail with EEXIST, so created_ is
        // set only for a file this object made. remove_if_created relies on that.
        descriptor_ = open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
        if (descriptor_ >= 0) {
            created_ = true;
            return;
        }
        if (errno != EEXIST) throw file_failure{system_error(path, errno)};
        struct stat link {};
        // O_EXCL refuses a symbolic link even when its target is missing, so the open for this
        // case leaves it out.
        if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            // A link to a missing file: the file is made where it points.
            descriptor_ = open(path.c_str(), flags | O_CREAT, 0666);
            if (descriptor_ < 0) throw file_failure{system_error(path, errno)};
            check_regular();
            return;
        }
    }
    throw file_failure{path + ": made and removed again by another program meanwhile"};
}

void record_file::remove_if_created() const {
    struct stat ours {};
    struct stat named {};
    // The name may have come to stand for another file since. Device and inode must match the open
    // descriptor before the name is removed, and lstat looks at the name itself, not at a link's
    // target.
    if (created_ && fstat(descriptor_, &ours) == 0 && lstat(path_.c_str(), &named) == 0 &&
        ours.st_dev == named.st_dev && ours.st_ino == named.st_ino) {
        unlink(path_.c_str());
    }
}

std::uint64_t record_file::length() const {
    struct stat status {};
    if (fstat(descriptor_, &status) != 0) throw file_failure{system_error(path_, errno)};
    return static_cast<std::uint64_t>(status.st_size);
}

void record_file::lock(record_lock kind) const {
    if (!set_whole_file_lock(descriptor_, kind == record_lock::exclusive ? F_WRLCK : F_RDLCK)) {
        if (errno == EAGAIN || errno == EACCES) {
            throw file_failure{path_ + ": locked: another program holds a conflicting lock" +
                               (kind == record_lock::exclusive ? "; nothing written" : "")};
        }
        throw file_failure{system_error(path_, errno)};
    }
}

record_file_record record_file::read_record() const {
    // In a file shorter than one record, the bytes past its end keep this initial value.
    record_file_record record{};
    if (read_all_at(descriptor_, record.data(), record_size, 0) < 0) {
        throw file_failure{system_error(path_, errno)};
    }
    return record;
}

// Where the file system cannot reserve space, the write goes ahead and a
// short one is undone.
void record_file::reserve_record() const {
    int result = 0;
    do {
        // FALLOC_FL_KEEP_SIZE leaves the file's length unchanged, so a failure here needs no
        // undoing, and a length read before stays valid as write_record's old_length.
        result = fallocate(descriptor_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(record_size));
    } while (result != 0 && errno == EINTR);
    if (result != 0 && (errno == ENOSPC || errno == EDQUOT)) {
        throw file_failure{system_error(path_, errno) + "; nothing written"};
    }
}

void record_file::write_record(const record_file_record& record,
                               const record_file_record& old_record,
                               std::uint64_t old_length) const {
    const std::size_t stored = write_all_at(descriptor_, record.data(), record_size, 0);
    if (stored == record_size) return;
    // Saved before the restoring calls, which may change errno; the message must name the first
    // failure.
    const int error = errno;
    // Only bytes that were both overwritten and part of the old file are put back. With 700 bytes
    // stored over a 600-byte file, 600 are rewritten and the file is cut back to 600. Over a file
    // of 800 bytes, 700 are rewritten and no cut is needed.
    const std::size_t old_stored = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::min<std::uint64_t>(stored, old_length), record_size));
    const bool restored =
        write_all_at(descriptor_, old_record.data(), old_stored, 0) == old_stored &&
        (old_length >= stored || ftruncate(descriptor_, static_cast<off_t>(old_length)) == 0);
    throw file_failure{
        system_error(path_, error) +
        (restored ? "; the file is as it was" : "; the file may hold part of the new record")};
}

void record_file::cut_to_record() const {
    // A longer file loses everything after its first record; a shorter one is extended with zeros.
    if (ftruncate(descriptor_, static_cast<off_t>(record_size)) != 0) {
        throw file_failure{system_error(path_, errno)};
    }
}

// A file that was just made gets its directory entry stored too.
void record_file::make_durable() const {
    // The file's data goes first, so that a new directory entry is not synced ahead of the
    // contents it leads to.
    if (fdatasync(descriptor_) != 0) throw file_failure{system_error(path_, errno)};
    if (!created_) return;
    const int directory =
        open(directory_of(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    // A directory that cannot be opened for reading is no failure: the file's own data has been
    // synced by now.
    if (directory < 0) return;
    // EINVAL means that this directory cannot be synced at all, so it counts as done.
    const bool synced = fsync(directory) == 0 || errno == EINVAL;
    const int error = errno;
    close(directory);
    if (!synced) throw file_failure{system_error(directory_of(path_), error)};
}

void record_file::check_regular() const {
    struct stat status {};
    // Asks the open descriptor rather than the path, so the answer holds for the very file that
    // will be read or written.
    if (fstat(descriptor_, &status) != 0) throw file_failure{system_error(path_, errno)};
    if (!S_ISREG(status.st_mode)) throw file_failure{path_ + ": not a regular file"};
}

// A process file-size limit below one record would cut every write short.
void check_file_size_limit(const std::string& path) {
    rlimit limit{};
    // A limit of exactly one record passes, since the write starts at offset 0 and ends at the
    // limit.
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < record_size) {
        throw file_failure{path + ": the file-size limit of this process (" +
                           std::to_string(limit.rlim_cur) +
                           " bytes) is less than one record of 1024 bytes; nothing written"};
    }
}

// SIGXFSZ would end the process by default. Ignored, it lets the write fail with EFBIG, so
// write_record can put the old bytes back. The setting holds for the whole process.
void report_file_size_limit_as_error() { signal(SIGXFSZ, SIG_IGN); }

std::string file_base_name(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    // "a/rec" gives "rec"; a path that ends in a slash gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
