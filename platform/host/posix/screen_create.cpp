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
#include "platform/host/screen_create_steps.h"
#include "platform/host/screen_file.h"

namespace {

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
    screen_create_outcome outcome = screen_create_failed(screen_create_failure::not_regular);
    outcome.file_kind = kind_of_file(file_type);
    return outcome;
}

// The errno value of the call that just failed.
screen_create_outcome screen_create_error() {
    screen_create_outcome outcome = screen_create_failed(screen_create_failure::system_error);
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
    if (const auto placed = put_new_screen_file(path, image, false)) {
        return *placed;
    }
    // The directory may refuse temporary names; create the file directly.
    const owned_descriptor direct(open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!direct.is_open()) {
        return errno == EEXIST ? screen_create_failed(screen_create_failure::exists)
                               : screen_create_error();
    }
    if (fchmod(direct.get(), 0600) != 0 || !write_image(direct.get(), image)) {
        const screen_create_outcome failed = screen_create_error();
        unlink(path);
        return failed;
    }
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
        screen_create_outcome outcome = screen_create_failed(screen_create_failure::other_links);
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
        return screen_create_error();
    }
    void* bytes = mmap(nullptr, screen_file_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (bytes == MAP_FAILED) {
        return screen_create_error();
    }
    // The mapping only borrows the descriptor, which stays with its owner.
    screen_mapping mapping{static_cast<std::uint8_t*>(bytes), fd};
    const bool written = write_screen_image(mapping, image.data());
    munmap(bytes, screen_file_size);
    if (!written) {
        return screen_create_failed(screen_create_failure::shortened);
    }
    return fsync(fd) == 0 ? done : screen_create_error();
}

// Any other file is nobody's screen: a new screen file, written in full
// under a temporary name, takes its place, and the old file stays as it was
// until then.
screen_create_outcome replace_other_file(const char* path, int fd,
                                         const std::vector<std::uint8_t>& image) {
    if (const auto placed = put_new_screen_file(path, image, true)) {
        return *placed;
    }
    // The directory may refuse temporary names: the file is rewritten in
    // place, once its storage is had.
    return fchmod(fd, 0600) == 0 && write_image(fd, image) ? done : screen_create_error();
}

// An existing file is replaced after the checks above.
screen_create_outcome replace_existing(const char* path, const std::vector<std::uint8_t>& image) {
    struct stat status {};
    if (lstat(path, &status) != 0) {
        return errno == ENOENT ? create_new(path, image) : screen_create_error();
    }
    if (const auto refused = check_replaceable(status);
        refused.failure != screen_create_failure::none) {
        return refused;
    }
    const owned_descriptor fd(open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.is_open()) {
        return errno == ELOOP ? not_regular(S_IFLNK) : screen_create_error();
    }
    // What was opened is what counts: it may have changed since the look.
    if (fstat(fd.get(), &status) != 0) {
        return screen_create_error();
    }
    if (const auto refused = check_replaceable(status);
        refused.failure != screen_create_failure::none) {
        return refused;
    }
    return holds_screen_file(fd.get(), status) ? rewrite_screen_file(fd.get(), image)
                                               : replace_other_file(path, fd.get(), image);
}

}  // namespace

// The steps of putting a new screen file in place (screen_create_steps.h).

struct screen_temporary {
    std::string name;
    owned_descriptor file;
    bool moved = false;  // renamed to its path's name
};

void screen_temporary_remover::operator()(screen_temporary* temporary) const {
    if (!temporary->moved) {
        unlink(temporary->name.c_str());
    }
    delete temporary;
}

owned_screen_temporary make_screen_temporary(const char* path) {
    std::string name = path;
    name += ".XXXXXX";
    const int fd = mkstemp(name.data());  // 0600
    if (fd < 0) {
        return nullptr;
    }
    return owned_screen_temporary(new screen_temporary{std::move(name), owned_descriptor(fd)});
}

screen_create_outcome write_screen_temporary(screen_temporary& temporary,
                                             const std::vector<std::uint8_t>& image) {
    return write_image(temporary.file.get(), image) ? done : screen_create_error();
}

screen_create_outcome move_screen_temporary(screen_temporary& temporary, const char* path,
                                            bool replace) {
    if (!replace) {
        if (link(temporary.name.c_str(), path) == 0) {
            sync_directory_of(path);
            return done;  // and the temporary name goes
        }
        if (errno == EEXIST) {
            return screen_create_failed(screen_create_failure::exists);
        }
        // No hard links on this file system: rename cannot refuse to replace,
        // so look first (the window between look and rename is harmless: both
        // writers make the same kind of file).
        struct stat status {};
        if (lstat(path, &status) == 0) {
            return screen_create_failed(screen_create_failure::exists);
        }
    }
    if (rename(temporary.name.c_str(), path) != 0) {
        return screen_create_error();
    }
    temporary.moved = true;
    sync_directory_of(path);
    return done;
}

screen_create_outcome create_screen_file(const char* path, std::uint32_t mode, bool replace) {
    const std::vector<std::uint8_t> image = new_screen_image(mode);
    const ending_signals_held held;
    return replace ? replace_existing(path, image) : create_new(path, image);
}

bool names_other_than_regular_file(const char* path) {
    struct stat status {};
    return stat(path, &status) == 0 && !S_ISREG(status.st_mode);
}
