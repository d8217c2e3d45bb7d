#include "platform/host/standard_output.h"

#include "platform/console.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/posix/file_io.h"

namespace {

void lose_only_the_text(int) {}

}  // namespace

void start_tool_streams() {
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (fcntl(stream, F_GETFD) == -1 && errno == EBADF) {
            // open takes the lowest free number, which is this one.
            const int placeholder = open("/", O_PATH);
            if (placeholder >= 0 && placeholder != stream) {
                close(placeholder);
            }
        }
    }
    // A handler that does nothing rather than SIG_IGN: a program started from
    // the tool gets the default back.
    struct sigaction action {};
    action.sa_handler = lose_only_the_text;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}

bool standard_output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

// POSIX streams never translate.
void use_binary_standard_output() {}

bool write_standard_output(const void* bytes, std::size_t count) {
    return write_all(STDOUT_FILENO, bytes, count);
}

bool is_host_help_switch(const char*) { return false; }

bool write_standard_output_text(const char* text, std::size_t count) {
    return write_all(STDOUT_FILENO, text, count);
}
