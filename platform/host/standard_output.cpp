/*
 * Checks and writes the standard output descriptor directly, with no stdio buffer between.
 */
#include "platform/host/standard_output.h"

#include <unistd.h>

#include <cerrno>

bool standard_output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

// POSIX streams never translate.
void use_binary_standard_output() {}

bool write_standard_output(const void* bytes, std::size_t count) {
    const auto* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t written = write(STDOUT_FILENO, next, count);
        if (written < 0) {
            // A signal came before any byte was written: the same range is tried again.
            if (errno == EINTR) continue;
            return false;
        }
        // After a short write, say 4096 of 10000 bytes, the next pass writes the remaining 5904.
        next += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}
