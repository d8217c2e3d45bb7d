/*
 * Builds the hooks that spoil one standard descriptor in a child between fork and exec, so that
 * the program started there inherits it already faulty.
 */
#include "support/stream_faults.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

std::vector<stream_fault_case> stream_fault_cases() {
    return {
        {"on /dev/full", stream_fault::full_device},
        {"closed", stream_fault::closed},
        {"a broken pipe", stream_fault::broken_pipe},
    };
}

std::function<void()> with_stream_fault(int descriptor, stream_fault fault) {
    return [descriptor, fault] {
        signal(SIGPIPE, SIG_DFL);
        switch (fault) {
            case stream_fault::full_device: {
                const int full = open("/dev/full", O_WRONLY);
                // _exit leaves without running the test program's exit handlers or flushing its
                // copied buffers.
                if (full < 0 || dup2(full, descriptor) < 0) _exit(125);
                close(full);
                break;
            }
            case stream_fault::closed:
                close(descriptor);
                break;
            case stream_fault::broken_pipe: {
                int ends[2];
                if (pipe(ends) != 0 || dup2(ends[1], descriptor) < 0) _exit(125);
                // The write end lives on as descriptor; with no reader left, writing to it raises
                // SIGPIPE.
                close(ends[0]);
                close(ends[1]);
                break;
            }
        }
    };
}
