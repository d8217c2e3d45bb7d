/* Loaded into shapegen-screen with LD_PRELOAD: sends the tool SIGTERM at a
 * chosen moment of making a screen file, as a controller that stops it
 * might, to show what it leaves behind.
 *
 *   STOP_CREATE_AT  "reserve": as the new file's storage is first reserved;
 *                   "write": as its bytes are first written;
 *                   "sync": as they are first synced to the disk
 */
#define _GNU_SOURCE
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

int fallocate(int fd, int mode, off_t offset, off_t length) {
    typedef int (*fallocate_function)(int, int, off_t, off_t);
    stop_at("reserve");
    return ((fallocate_function)dlsym(RTLD_NEXT, "fallocate"))(fd, mode, offset, length);
}

ssize_t pwrite(int fd, const void* bytes, size_t size, off_t offset) {
    typedef ssize_t (*pwrite_function)(int, const void*, size_t, off_t);
    stop_at("write");
    return ((pwrite_function)dlsym(RTLD_NEXT, "pwrite"))(fd, bytes, size, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t size, off_t offset) {
    typedef ssize_t (*pwrite_function)(int, const void*, size_t, off_t);
    stop_at("write");
    return ((pwrite_function)dlsym(RTLD_NEXT, "pwrite64"))(fd, bytes, size, offset);
}

int fsync(int fd) {
    typedef int (*fsync_function)(int);
    stop_at("sync");
    return ((fsync_function)dlsym(RTLD_NEXT, "fsync"))(fd);
}
