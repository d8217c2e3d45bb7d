/* Loaded into a run with LD_PRELOAD by the records benchmark: every sync
 * returns at once, so that a run without the syncs can be timed against the
 * same run with them. */
#define _GNU_SOURCE
#include <unistd.h>

int fdatasync(int descriptor) {
    (void)descriptor;
    return 0;
}

int fsync(int descriptor) {
    (void)descriptor;
    return 0;
}
