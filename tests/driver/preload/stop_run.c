/* Loaded into shapegen with LD_PRELOAD: sends the run SIGTERM at a chosen
 * moment, as a controller that stops it might, to show what the run log says
 * of it.
 *
 *   STOP_RUN_AT  "start": at the program's first look at its standard
 *                streams, the first thing it does after the loader;
 *                "control sync": as the written CONTROL.DTA is synced to
 *                the disk
 */
#define _GNU_SOURCE
/* Both fcntl entry points are caught, each declared by the libc's own
 * headers: neither is redirected to its 64-bit twin here. */
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int stopped = 0;

static void stop_at(const char* moment) {
    const char* at = getenv("STOP_RUN_AT");
    if (!stopped && at != NULL && strcmp(at, moment) == 0) {
        stopped = 1;
        kill(getpid(), SIGTERM);
    }
}

static int names_control_record(int fd) {
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) return 0;
    target[length] = '\0';
    const char* last_slash = strrchr(target, '/');
    return strcmp(last_slash != NULL ? last_slash + 1 : target, "CONTROL.DTA") == 0;
}

int fdatasync(int fd) {
    typedef int (*fdatasync_function)(int);
    if (names_control_record(fd)) stop_at("control sync");
    return ((fdatasync_function)dlsym(RTLD_NEXT, "fdatasync"))(fd);
}

int fcntl(int fd, int command, ...) {
    typedef int (*fcntl_function)(int, int, ...);
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (fd == STDIN_FILENO && command == F_GETFD) stop_at("start");
    return ((fcntl_function)dlsym(RTLD_NEXT, "fcntl"))(fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
    typedef int (*fcntl_function)(int, int, ...);
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (fd == STDIN_FILENO && command == F_GETFD) stop_at("start");
    return ((fcntl_function)dlsym(RTLD_NEXT, "fcntl64"))(fd, command, argument);
}
