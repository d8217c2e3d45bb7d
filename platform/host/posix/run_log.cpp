#include "platform/run_log.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <initializer_list>

#include "platform/host/posix/end_signals.h"
#include "platform/host/posix/file_io.h"
#include "platform/host/posix/run_log_end.h"
#include "platform/host/run_end.h"
#include "platform/host/run_log_line.h"

// The run log's file on POSIX; the line itself is built by the shared
// run_log_line.cpp. Everything from the line's formatting to its write is
// async-signal-safe (no allocation, no locale, no stdio), so that the signal
// handler writes the line of a stopped run with the same code as a normal end.

namespace {

// The run log's file, owned by this file.
struct run_log_state {
    // SHAPEGEN_LOG, or null when there is no log; and when the run started.
    const char* file_name = nullptr;
    timespec started{};
};

run_log_state run_log;

const char* signal_name(int signal_number) {
    switch (signal_number) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return nullptr;
    }
}

long long milliseconds_since_start() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec - run_log.started.tv_sec) * 1000 +
           (now.tv_nsec - run_log.started.tv_nsec) / 1'000'000;
}

void report_unwritable_log(const char* reason) {
    text_buffer<4096 + 256> report;
    report.text("shapegen: cannot write the run log ");
    report.text(run_log.file_name);
    report.text(": ");
    report.text(reason);
    report.put('\n');
    while (write(STDERR_FILENO, report.data(), report.size()) < 0 && errno == EINTR) {
    }
}

// The log, for appending; a regular file also for reading, so that its last
// byte can be looked at (a log that may only be written is appended to
// without the look). Its links are followed under the records' rule: one
// that another user planted is refused with EACCES.
int open_log_once() {
    constexpr int append = O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    struct stat named {};
    const bool regular = stat(run_log.file_name, &named) == 0 && S_ISREG(named.st_mode);
    int descriptor = -1;
    for (const int access : {regular ? O_RDWR : O_WRONLY, O_WRONLY}) {
        do {
            int directory = AT_FDCWD;
            descriptor =
                open_without_foreign_links(run_log.file_name, access | append, 0644, directory);
            const int error = errno;
            close_looked_in_directory(directory);
            errno = error;
        } while (descriptor < 0 && errno == EINTR);
        if (descriptor >= 0 || errno != EACCES) {
            break;
        }
    }
    return descriptor;
}

// The run needs its standard input and output no more once the line is due:
// at the descriptor limit they make room for the log (two descriptors, as many
// as its open takes at once), so that the line is never lost to the limit.
int open_log() {
    const int descriptor = open_log_once();
    if (descriptor >= 0 || (errno != EMFILE && errno != ENFILE)) {
        return descriptor;
    }
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    return open_log_once();
}

// The runs that end together look at the log's end and append one at a time.
// Another program that holds the lock for long is not waited for beyond
// 200 ms: the line is then appended without the lock.
void hold_log_lock(int descriptor) {
    constexpr int longest_lock_wait_ms = 200;
    wait_for_exclusive_lock(descriptor, longest_lock_wait_ms);
}

bool log_ends_within_a_line(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) {
        return false;
    }
    char last = '\n';
    return pread(descriptor, &last, 1, status.st_size - 1) == 1 && last != '\n';
}

// Opened only now, with every file of the run closed: the log never holds a
// descriptor while the run works. Nonblocking, so that a FIFO without a reader
// cannot hold the end of the run.
void append_line(int exit_status, int signal_number) {
    run_log_line text;
    format_run_log_line(
        text, {exit_status, signal_name(signal_number), signal_number, milliseconds_since_start()});

    // Past the file-size limit the write reports EFBIG instead of the process
    // being killed, whether or not a record write has set this already.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);

    const int descriptor = open_log();
    if (descriptor < 0) {
        report_unwritable_log(strerrordesc_np(errno));
        return;
    }
    // One write: lines of concurrent runs never interleave. A line that an
    // earlier run could write only in part (a full disk) is ended first, so
    // that this one starts on a line of its own.
    hold_log_lock(descriptor);
    char line_feed = '\n';
    iovec pieces[2] = {{&line_feed, 1}, {const_cast<char*>(text.data()), text.size()}};
    const int first_piece = log_ends_within_a_line(descriptor) ? 0 : 1;
    const std::size_t size = (first_piece == 0 ? 1 : 0) + text.size();
    ssize_t written = -1;
    do {
        written = writev(descriptor, pieces + first_piece, 2 - first_piece);
    } while (written < 0 && errno == EINTR);
    const int write_error = errno;
    const bool closed = close(descriptor) == 0 || errno == EINTR;
    if (written < 0) {
        report_unwritable_log(strerrordesc_np(write_error));
    } else if (static_cast<std::size_t>(written) != size) {
        report_unwritable_log("only part of the line was written");
    } else if (!closed) {
        report_unwritable_log(strerrordesc_np(errno));
    }
}

}  // namespace

void start_run_log() {
    const char* name = std::getenv("SHAPEGEN_LOG");
    if (name == nullptr || name[0] == '\0') {
        return;
    }
    run_log.file_name = name;
    clock_gettime(CLOCK_MONOTONIC, &run_log.started);
}

void write_run_log_end(int exit_status) {
    if (run_log.file_name != nullptr) {
        append_line(exit_status, 0);
    }
}

void write_run_log_on_signal(int signal_number) {
    if (run_log.file_name != nullptr) {
        const int saved_errno = errno;
        append_line(-1, signal_number);
        errno = saved_errno;
    }
}
