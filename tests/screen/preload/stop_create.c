/* Loaded into shapegen-screen with LD_PRELOAD: sends the tool SIGTERM at a
 * chosen moment of making a screen file, as a controller that stops it
 * might, to show what it leaves behind.
 *
 *   STOP_CREATE_AT  "reserve": as the new file's storage is first reserved;
 *                   "write": as its bytes are first written;
 *                   "sync": as they are first synced to the disk
 */
#define _GNU_SOURCE
/* The libc's entry points of both offset sizes are caught, each declared by
 * the libc's own headers: none is redirected to its 64-bit twin here. */
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int stopped = 0;

static void stop_at(const char* moment) {
    const char* at = getenv("STOP_CREATE_AT");
    if (!stopped && at != NULL && strcmp(at, moment) == 0) {
        stopped = 1;
        kill(getpid(), SIGTERM);
    }
}

/* The next definition of a libc function, of the type the libc declares. */
#define NEXT(function) ((__typeof__(&function))dlsym(RTLD_NEXT, #function))

int fallocate(int fd, int mode, off_t offset, off_t length) {
    stop_at("reserve");
    return NEXT(fallocate)(fd, mode, offset, length);
}

int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
    stop_at("reserve");
    return NEXT(fallocate64)(fd, mode, offset, length);
}

ssize_t pwrite(int fd, const void* bytes, size_t size, off_t offset) {
    stop_at("write");
    return NEXT(pwrite)(fd, bytes, size, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t size, off64_t offset) {
    stop_at("write");
    return NEXT(pwrite64)(fd, bytes, size, offset);
}

int fsync(int fd) {
    stop_at("sync");
    return NEXT(fsync)(fd);
}
