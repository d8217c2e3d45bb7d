/* The least a figure-path step does, in plain C: read the clock, read
   RETURN.DTA's 1024 bytes, write CONTROL.DTA's 1024 bytes, end. */
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

int main(void) {
    struct timespec start;
    unsigned char record[1024] = {0};
    clock_gettime(CLOCK_REALTIME, &start);
    int file = open("RETURN.DTA", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0 || pread(file, record, sizeof record, 0) < 0 || close(file) != 0) {
        return 1;
    }
    record[0] = (unsigned char)(start.tv_sec & 1);
    file = open("CONTROL.DTA", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0 || pwrite(file, record, sizeof record, 0) != (ssize_t)sizeof record ||
        close(file) != 0) {
        return 1;
    }
    return 0;
}
