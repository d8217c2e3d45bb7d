#include "platform/host/screen_create.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/display.h"
#include "platform/host/posix/file_io.h"
#include "platform/host/screen_file.h"

namespace {

// A name made for a file being written, removed when it goes unless the file
// has been put in place under that name.
class temporary_name {
public:
    explicit temporary_name(std::string path) : path_(std::move(path)) {}
    ~temporary_name() {
        if (!path_.empty()) unlink(path_.c_str());
    }
    temporary_name(const temporary_name&) = delete;
    temporary_name& operator=(const temporary_name&) = delete;
    const char* c_str() const { return path_.c_str(); }
    // The file has taken this name for good (it was renamed away or made
    // under its own name directly).
    void keep() { path_.clear(); }

private:
    std::string path_;
};

// The signals that would end the process are held back while it lives: one
// that comes meanwhile takes effect when it goes, after every temporary name
// is gone. A file-size limit is reported as the write's error ("File too
// large") instead of ending the process by SIGXFSZ.
class ending_signals_held {
public:
    ending_signals_held() {
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1,
                                        SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF}) {
            sigaddset(&ending, signal_number);
        }
        sigprocmask(SIG_BLOCK, &ending, &previous_mask_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &previous_file_size_action_);
    }
    ~ending_signals_held() {
        sigaction(SIGXFSZ, &previous_file_size_action_, nullptr);
        sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);
    }
    ending_signals_held(const ending_signals_held&) = delete;
    ending_signals_held& operator=(const ending_signals_held&) = delete;

private:
    sigset_t previous_mask_{};
    struct sigaction previous_file_size_action_ {};
};

screen_create_outcome failed_with(screen_create_failure failure) {
    screen_create_outcome outcome;
    outcome.failure = failure;
    return outcome;
}

const char* kind_of_file(mode_t file_type) {
    switch (file_type) {
        case S_IFLNK:
            return "is a symbolic link";
        case S_IFDIR:
            return "is a directory";
        case S_IFIFO:
            return "is a FIFO";
        case S_IFSOCK:
            return "is a socket";
        case S_IFCHR:
            return "is a character device";
        case S_IFBLK:
            return "is a block device";
        default:
            return "not a regular file";
    }
}

screen_create_outcome not_regular(mode_t file_type) {
    screen_create_outcome outcome = failed_with(screen_create_failure::not_regular);
    outcome.file_kind = kind_of_file(file_type);
    return outcome;
}

// The errno value of the call that just failed.
screen_create_outcome system_error() {
    screen_create_outcome outcome = failed_with(screen_create_failure::system_error);
    outcome.error = errno;
    return outcome;
}

const screen_create_outcome done{};

// Writes the whole image into a file, in place, once its storage is had, and
// waits until it is stored.
bool write_image(int fd, const std::vector<std::uint8_t>& image) {
    return reserve_screen_storage(fd) && ftruncate(fd, static_cast<off_t>(image.size())) == 0 &&
           write_all_at(fd, image.data(), image.size(), 0) == image.size() && fsync(fd) == 0;
}

// Makes a file's new name lasting, where its directory can be synced.
void sync_directory_of(const char* path) {
    const std::string name = path;
    const std::size_t slash = name.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : name.substr(0, slash);
    const owned_descriptor fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.is_open()) {
        fsync(fd.get());
    }
}

// A new file; an existing one is never replaced.
screen_create_outcome create_new(const char* path, const std::vector<std::uint8_t>& image) {
    std::string temporary_path = std::string(path) + ".XXXXXX";
    const owned_descriptor fd(mkstemp(temporary_path.data()));  // 0600
    if (!fd.is_open()) {
        // The directory may refuse temporary names; create the file directly.
        const owned_descriptor direct(open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!direct.is_open()) {
            return errno == EEXIST ? failed_with(screen_create_failure::exists) : system_error();
        }
        temporary_name made(path);
        if (fchmod(direct.get(), 0600) != 0 || !write_image(direct.get(), image)) {
            return system_error();
        }
        made.keep();
        sync_directory_of(path);
        return done;
    }
    temporary_name temporary(temporary_path);
    if (!write_image(fd.get(), image)) {
        return system_error();
    }
    if (link(temporary.c_str(), path) == 0) {
        sync_directory_of(path);
        return done;  // the temporary name goes
    }
    if (errno == EEXIST) {
        return failed_with(screen_create_failure::exists);
    }
    // No hard links on this file system: rename cannot refuse to replace, so
    // look first (the window between look and rename is harmless: both
    // writers make the same kind of file).
    struct stat status {};
    if (lstat(path, &status) == 0) {
        return failed_with(screen_create_failure::exists);
    }
    if (rename(temporary.c_str(), path) != 0) {
        return system_error();
    }
    temporary.keep();
    sync_directory_of(path);
    return done;
}

// Only a regular file with one link is replaced: rewriting a file through a
// symbolic link or a second name would change a file that the caller did not
// name.
screen_create_outcome check_replaceable(const struct stat& status) {
    if (!S_ISREG(status.st_mode)) {
        return not_regular(status.st_mode & S_IFMT);
    }
    if (status.st_nlink != 1) {
        screen_create_outcome outcome = failed_with(screen_create_failure::other_links);
        outcome.links = status.st_nlink;
        return outcome;
    }
    return done;
}

bool holds_screen_file(int fd, const struct stat& status) {
    std::vector<std::uint8_t> bytes(screen_file_size);
    return static_cast<std::size_t>(status.st_size) == screen_file_size &&
           read_all_at(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
           check_screen_image(bytes.data(), bytes.size()) == screen_file_problem::none;
}

// A screen file, which others may have mapped, is rewritten in place as one
// change: they keep seeing it, and see its counter move on. Its storage is
// had first, so that a full file system leaves it as it was.
screen_create_outcome rewrite_screen_file(int fd, const std::vector<std::uint8_t>& image) {
    if (!reserve_screen_storage(fd) || fchmod(fd, 0600) != 0) {
        return system_error();
    }
    void* bytes = mmap(nullptr, screen_file_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (bytes == MAP_FAILED) {
        return system_error();
    }
    // The mapping only borrows the descriptor, which stays with its owner.
    screen_mapping mapping{static_cast<std::uint8_t*>(bytes), fd};
    const bool written = write_screen_image(mapping, image.data());
    munmap(bytes, screen_file_size);
    if (!written) {
        return failed_with(screen_create_failure::shortened);
    }
    return fsync(fd) == 0 ? done : system_error();
}

// Any other file is nobody's screen: a new screen file, written in full
// under a temporary name, takes its place, and the old file stays as it was
// until then.
screen_create_outcome replace_other_file(const char* path, int fd,
                                         const std::vector<std::uint8_t>& image) {
    std::string temporary_path = std::string(path) + ".XXXXXX";
    const owned_descriptor new_fd(mkstemp(temporary_path.data()));  // 0600
    if (!new_fd.is_open()) {
        // The directory may refuse temporary names: the file is rewritten in
        // place, once its storage is had.
        return fchmod(fd, 0600) == 0 && write_image(fd, image) ? done : system_error();
    }
    temporary_name temporary(temporary_path);
    if (!write_image(new_fd.get(), image) || rename(temporary.c_str(), path) != 0) {
        return system_error();
    }
    temporary.keep();
    sync_directory_of(path);
    return done;
}

// An existing file is replaced after the checks above.
screen_create_outcome replace_existing(const char* path, const std::vector<std::uint8_t>& image) {
    struct stat status {};
    if (lstat(path, &status) != 0) {
        return errno == ENOENT ? create_new(path, image) : system_error();
    }
    if (const auto refused = check_replaceable(status);
        refused.failure != screen_create_failure::none) {
        return refused;
    }
    const owned_descriptor fd(open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.is_open()) {
        return errno == ELOOP ? not_regular(S_IFLNK) : system_error();
    }
    // What was opened is what counts: it may have changed since the look.
    if (fstat(fd.get(), &status) != 0) {
        return system_error();
    }
    if (const auto refused = check_replaceable(status);
        refused.failure != screen_create_failure::none) {
        return refused;
    }
    return holds_screen_file(fd.get(), status) ? rewrite_screen_file(fd.get(), image)
                                               : replace_other_file(path, fd.get(), image);
}

}  // namespace

screen_create_outcome create_screen_file(const char* path, std::uint32_t mode, bool replace) {
    static const std::uint8_t no_palette[screen_file_palette_size] = {};
    std::vector<std::uint8_t> image(screen_file_size);
    format_screen_image(image.data(), mode, 0,
                        mode == graphics_video_mode ? default_palette() : no_palette);
    const ending_signals_held held;
    return replace ? replace_existing(path, image) : create_new(path, image);
}

bool names_other_than_regular_file(const char* path) {
    struct stat status {};
    return stat(path, &status) == 0 && !S_ISREG(status.st_mode);
}
