/* Loaded into a run with LD_PRELOAD: takes the display server away once the
 * figure is on view, when the run opens CONTROL.DTA to write it, and before
 * the run lets its window go.
 *
 *   LOSE_DISPLAY_PID     the display server's process
 *   LOSE_DISPLAY_SIGNAL  the signal sent to it, by number: SIGSTOP leaves it
 *                        silent, SIGKILL ends it
 *
 * After SIGKILL it waits (at most 10 s) until the server has gone, so that
 * the run finds the connection closed rather than a server still ending.
 *
 *
 *   STOP_RUN_MS          instead: the run stops itself (SIGSTOP) at its first
 *                        wait in poll, during the window's set-up, and a
 *                        child of its own continues it after this long
 *
 *   AT_WRITE_BYTES       the moment for either instead: the run's first write
 *                        of at least this many bytes in one call (a piece of
 *                        a frame put without shared memory)
 */
#define _GNU_SOURCE
/* The libc's entry points of both offset sizes are caught, each declared by
 * the libc's own headers: none is redirected to its 64-bit twin here. */
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

static int done = 0;

static void lose_display(void) {
    const char* pid_text = getenv("LOSE_DISPLAY_PID");
    const char* signal_text = getenv("LOSE_DISPLAY_SIGNAL");
    if (done || pid_text == NULL || signal_text == NULL) {
        return;
    }
    done = 1;
    const int saved = errno;
    const pid_t pid = (pid_t)strtol(pid_text, NULL, 10);
    const int signal_number = (int)strtol(signal_text, NULL, 10);
    if (kill(pid, signal_number) != 0) {
        abort();
    }
    if (signal_number == SIGKILL) {
        /* Gone once /proc no longer shows it running (a zombie's fds are
         * closed already). */
        char status_path[64];
        snprintf(status_path, sizeof status_path, "/proc/%d/stat", (int)pid);
        for (int i = 0; i < 1000; ++i) {
            char text[512] = {0};
            const int fd = open(status_path, O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                break;
            }
            const ssize_t length = read(fd, text, sizeof text - 1);
            close(fd);
            const char* state = length > 0 ? strrchr(text, ')') : NULL;
            if (state == NULL || state[1] == '\0' || state[2] == 'Z' || state[2] == 'X') {
                break;
            }
            const struct timespec pause = {0, 10 * 1000 * 1000};
            nanosleep(&pause, NULL);
        }
    }
    errno = saved;
}

static void lose_display_at(const char* path) {
    const char* name = strrchr(path, '/');
    name = name != NULL ? name + 1 : path;
    if (getenv("AT_WRITE_BYTES") == NULL && strcmp(name, "CONTROL.DTA") == 0) {
        lose_display();
    }
}

static void stop_run(void);

static void at_write(const struct iovec* pieces, int count) {
    const char* bytes_text = getenv("AT_WRITE_BYTES");
    if (bytes_text == NULL) {
        return;
    }
    size_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        bytes += pieces[i].iov_len;
    }
    if (bytes >= (size_t)strtol(bytes_text, NULL, 10)) {
        lose_display();
        stop_run();
    }
}

ssize_t writev(int descriptor, const struct iovec* pieces, int count) {
    at_write(pieces, count);
    ssize_t (*real)(int, const struct iovec*, int) =
        (ssize_t(*)(int, const struct iovec*, int))dlsym(RTLD_NEXT, "writev");
    return real(descriptor, pieces, count);
}

ssize_t sendmsg(int descriptor, const struct msghdr* message, int flags) {
    at_write(message->msg_iov, (int)message->msg_iovlen);
    ssize_t (*real)(int, const struct msghdr*, int) =
        (ssize_t(*)(int, const struct msghdr*, int))dlsym(RTLD_NEXT, "sendmsg");
    return real(descriptor, message, flags);
}

static mode_t mode_argument(int flags, va_list list) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(list, int) : 0;
}

int open(const char* path, int flags, ...) {
    va_list list;
    va_start(list, flags);
    const mode_t mode = mode_argument(flags, list);
    va_end(list);
    lose_display_at(path);
    int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list list;
    va_start(list, flags);
    const mode_t mode = mode_argument(flags, list);
    va_end(list);
    lose_display_at(path);
    int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open64");
    return real(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
    va_list list;
    va_start(list, flags);
    const mode_t mode = mode_argument(flags, list);
    va_end(list);
    lose_display_at(path);
    int (*real)(int, const char*, int, ...) =
        (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
    return real(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
    va_list list;
    va_start(list, flags);
    const mode_t mode = mode_argument(flags, list);
    va_end(list);
    lose_display_at(path);
    int (*real)(int, const char*, int, ...) =
        (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat64");
    return real(directory, path, flags, mode);
}

static int stopped = 0;

static void stop_run(void) {
    const char* stop_text = getenv("STOP_RUN_MS");
    if (!stopped && stop_text != NULL) {
        stopped = 1;
        const long stop_ms = strtol(stop_text, NULL, 10);
        const pid_t run = getpid();
        const pid_t waker = fork();
        if (waker == 0) {
            const struct timespec pause = {stop_ms / 1000, stop_ms % 1000 * 1000 * 1000};
            nanosleep(&pause, NULL);
            kill(run, SIGCONT);
            _exit(0);
        }
        if (waker > 0) {
            raise(SIGSTOP);
        }
    }
}

int poll(struct pollfd* descriptors, nfds_t count, int timeout_ms) {
    if (getenv("AT_WRITE_BYTES") == NULL) {
        stop_run();
    }
    int (*real)(struct pollfd*, nfds_t, int) =
        (int (*)(struct pollfd*, nfds_t, int))dlsym(RTLD_NEXT, "poll");
    return real(descriptors, count, timeout_ms);
}
