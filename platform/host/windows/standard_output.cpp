#include "platform/host/standard_output.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"

// Windows has no SIGPIPE: a write to a pipe without a reader fails with
// ERROR_NO_DATA, and the C runtime never hands a closed standard handle's
// number to a file it opens.
void start_tool_streams() {}

// A console, not just any character device: the C runtime's isatty() says yes
// to NUL as well.
bool standard_output_is_terminal() {
    DWORD mode = 0;
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    return GetFileType(output) == FILE_TYPE_CHAR && GetConsoleMode(output, &mode) != 0;
}

void use_binary_standard_output() {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

bool write_standard_output(const void* bytes, std::size_t count) {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const auto* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const DWORD chunk = count > 1U << 30 ? 1U << 30 : static_cast<DWORD>(count);
        DWORD written = 0;
        if (WriteFile(output, next, chunk, &written, nullptr) == 0) {
            const DWORD error = GetLastError();
            errno = error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA ? EPIPE
                    : error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? ENOSPC
                                                                                  : EIO;
            return false;
        }
        next += written;
        count -= written;
    }
    return true;
}

bool is_host_help_switch(const char* argument) { return std::strcmp(argument, "/?") == 0; }

bool write_standard_output_text(const char* text, std::size_t count) {
    std::string lines;
    lines.reserve(count + count / 16);
    for (std::size_t i = 0; i < count; ++i) {
        if (text[i] == '\n') {
            lines += '\r';
        }
        lines += text[i];
    }
    return write_standard_output(lines.data(), lines.size());
}
