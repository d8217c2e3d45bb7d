/* Loaded into a run with LD_PRELOAD: shortens the screen file at a chosen
 * moment, as a careless controller might, to show what the run does then.
 *
 *   SHORTEN_SCREEN     the file to shorten
 *   SHORTEN_SCREEN_AT  "map": right after the run maps a file shared;
 *                      "wake N": right after the run's N-th wake of the
 *                      programs watching the file (one follows each change)
 *   SHORTEN_SCREEN_TO  the size it is cut to, in bytes
 */
#define _GNU_SOURCE
/* The libc's entry points of both offset sizes are caught, each declared by
 * the libc's own headers: none is redirected to its 64-bit twin here. */
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#include <dlfcn.h>
#include <errno.h>
#include <linux/futex.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

static int wakes_seen = 0;

static void shorten(void) {
    const char* path = getenv("SHORTEN_SCREEN");
    const char* size = getenv("SHORTEN_SCREEN_TO");
    if (path != NULL && size != NULL) {
        const int saved = errno;
        if (truncate(path, (off_t)strtol(size, NULL, 10)) != 0) {
            abort();
        }
        errno = saved;
    }
}

static int moment_is(const char* moment) {
    const char* at = getenv("SHORTEN_SCREEN_AT");
    return at != NULL && strcmp(at, moment) == 0;
}

/* The next definition of a libc function, of the type the libc declares. */
#define NEXT(function) ((__typeof__(&function))dlsym(RTLD_NEXT, #function))

static void* after_mapping(void* mapped, int flags, int fd) {
    if (mapped != MAP_FAILED && fd >= 0 && (flags & MAP_SHARED) != 0 && moment_is("map")) {
        shorten();
    }
    return mapped;
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    return after_mapping(NEXT(mmap)(address, length, protection, flags, fd, offset), flags, fd);
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd, off64_t offset) {
    return after_mapping(NEXT(mmap64)(address, length, protection, flags, fd, offset), flags, fd);
}

/* The futex call: SYS_futex, or on a 32-bit target with a 64-bit time_t
 * SYS_futex_time64. */
static int is_futex(long number) {
#ifdef SYS_futex_time64
    if (number == SYS_futex_time64) return 1;
#endif
    return number == SYS_futex;
}

long syscall(long number, ...) {
    __typeof__(&syscall) real = NEXT(syscall);
    long arguments[6];
    va_list list;
    va_start(list, number);
    for (int i = 0; i < 6; ++i) {
        arguments[i] = va_arg(list, long);
    }
    va_end(list);
    const long result = real(number, arguments[0], arguments[1], arguments[2], arguments[3],
                             arguments[4], arguments[5]);
    if (is_futex(number) && (arguments[1] & FUTEX_CMD_MASK) == FUTEX_WAKE) {
        ++wakes_seen;
        const char* at = getenv("SHORTEN_SCREEN_AT");
        if (at != NULL && strncmp(at, "wake ", 5) == 0 && atoi(at + 5) == wakes_seen) {
            shorten();
        }
    }
    return result;
}
