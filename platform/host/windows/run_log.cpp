#include "platform/run_log.h"

#include <windows.h>

#include <cstddef>
#include <cstdlib>

#include "platform/host/run_end.h"
#include "platform/host/run_log_line.h"
#include "platform/host/windows/own_links.h"
#include "platform/host/windows/run_log_end.h"

// The run log's file on Windows; the line itself is built by the shared
// run_log_line.cpp. From the line's formatting to its write nothing allocates
// or takes a lock that the main thread may hold, so that a console control
// event's handler writes the line of a stopped run with the same code as a
// normal end while the main thread stands wherever the event found it.

namespace {

// The longest name Windows takes, in UTF-16 units.
constexpr int longest_name = 32768;

// The run log's file, owned by this file.
struct run_log_state {
    // SHAPEGEN_LOG, or null when there is no log; its name for CreateFileW,
    // converted at the start; and when the run started, on the steady clock.
    const char* file_name = nullptr;
    wchar_t wide_name[longest_name] = {};
    LARGE_INTEGER started{};
    LARGE_INTEGER ticks_per_second{};
};

run_log_state run_log;

// The name of each control event that ends the run, as Windows' headers name it.
const char* control_event_name(unsigned long event) {
    switch (event) {
        case CTRL_C_EVENT:
            return "CTRL_C_EVENT";
        case CTRL_BREAK_EVENT:
            return "CTRL_BREAK_EVENT";
        case CTRL_CLOSE_EVENT:
            return "CTRL_CLOSE_EVENT";
        case CTRL_LOGOFF_EVENT:
            return "CTRL_LOGOFF_EVENT";
        case CTRL_SHUTDOWN_EVENT:
            return "CTRL_SHUTDOWN_EVENT";
        default:
            return nullptr;
    }
}

long long milliseconds_since_start() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    if (run_log.ticks_per_second.QuadPart <= 0) {
        return 0;
    }
    return (now.QuadPart - run_log.started.QuadPart) * 1000 / run_log.ticks_per_second.QuadPart;
}

// The reason in the words that the POSIX host's report uses, for the errors a
// log meets; any other by its number.
void put_reason(text_buffer<4096 + 256>& report, DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED: {
            const DWORD attributes = GetFileAttributesW(run_log.wide_name);
            report.text(attributes != INVALID_FILE_ATTRIBUTES &&
                                (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                            ? "Is a directory"
                            : "Permission denied");
            return;
        }
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DIRECTORY:
        case ERROR_INVALID_NAME:
            report.text("No such file or directory");
            return;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            report.text("No space left on device");
            return;
        case ERROR_FILE_TOO_LARGE:
            report.text("File too large");
            return;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            report.text("Device or resource busy");
            return;
        default:
            report.text("Windows error ");
            report.integer(static_cast<long long>(error));
            return;
    }
}

// One line on standard error; reason_text, or else the error's words.
void report_unwritable_log(const char* reason_text, DWORD error) {
    text_buffer<4096 + 256> report;
    report.text("shapegen: cannot write the run log ");
    report.text(run_log.file_name);
    report.text(": ");
    if (reason_text != nullptr) {
        report.text(reason_text);
    } else {
        put_reason(report, error);
    }
    report.text("\r\n");
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), report.data(), static_cast<DWORD>(report.size()),
              &written, nullptr);
}

// The log, for appending at its end; also for reading, so that its last byte
// can be looked at (a log that may only be appended to is written without the
// look). Shared with every other program, deletion included: the log never
// keeps another program out. A missing log is created. Its links are
// followed under the records' rule (own_links.h).
HANDLE open_log(DWORD& error) {
    constexpr DWORD shared = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    constexpr DWORD access_modes[] = {FILE_READ_DATA | FILE_APPEND_DATA | SYNCHRONIZE,
                                      FILE_APPEND_DATA | SYNCHRONIZE};
    HANDLE log = INVALID_HANDLE_VALUE;
    for (const DWORD access : access_modes) {
        log = open_without_foreign_links(run_log.wide_name, access, shared, OPEN_ALWAYS, error);
        if (log != INVALID_HANDLE_VALUE || error != ERROR_ACCESS_DENIED) {
            break;
        }
    }
    return log;
}

// Windows' locks are binding: a lock over the log's bytes would keep its
// readers out and make another run's append fail. The runs lock one byte far
// past any end a log reaches instead, which only they look at.
OVERLAPPED log_lock_byte() {
    OVERLAPPED position{};
    position.Offset = 0xFFFFFFFEU;
    position.OffsetHigh = 0x7FFFFFFFU;
    return position;
}

// The runs that end together look at the log's end and append one at a time.
// Another program that holds the lock for long is not waited for beyond
// 200 ms: the line is then appended without the lock. False without it.
bool hold_log_lock(HANDLE log) {
    constexpr ULONGLONG longest_lock_wait_ms = 200;
    const ULONGLONG since = GetTickCount64();
    for (;;) {
        OVERLAPPED position = log_lock_byte();
        if (LockFileEx(log, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                       &position) != 0) {
            return true;
        }
        if (GetLastError() != ERROR_LOCK_VIOLATION ||
            GetTickCount64() - since >= longest_lock_wait_ms) {
            return false;
        }
        Sleep(1);
    }
}

void release_log_lock(HANDLE log) {
    OVERLAPPED position = log_lock_byte();
    UnlockFileEx(log, 0, 1, 0, &position);
}

bool log_ends_within_a_line(HANDLE log) {
    LARGE_INTEGER size{};
    if (GetFileType(log) != FILE_TYPE_DISK || GetFileSizeEx(log, &size) == 0 ||
        size.QuadPart == 0) {
        return false;
    }
    OVERLAPPED last_byte{};
    last_byte.Offset = static_cast<DWORD>(size.QuadPart - 1);
    last_byte.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
    char last = '\n';
    DWORD got = 0;
    return ReadFile(log, &last, 1, &got, &last_byte) != 0 && got == 1 && last != '\n';
}

// Opened only now, with every file of the run closed: the log never holds a
// handle while the run works.
void append_line(int exit_status, const char* event_name, int event_number) {
    run_log_line text;
    format_run_log_line(text, {exit_status, event_name, event_number, milliseconds_since_start()});

    DWORD error = ERROR_SUCCESS;
    const HANDLE log = open_log(error);
    if (log == INVALID_HANDLE_VALUE) {
        report_unwritable_log(nullptr, error);
        return;
    }
    // One write at the end: lines of concurrent runs never interleave. A line
    // that an earlier run could write only in part (a full disk) is ended
    // first, so that this one starts on a line of its own.
    const bool locked = hold_log_lock(log);
    char bytes[1 + run_log_line_capacity];
    std::size_t size = 0;
    if (log_ends_within_a_line(log)) {
        bytes[size++] = '\n';
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[size++] = text.data()[i];
    }
    OVERLAPPED at_end{};
    at_end.Offset = 0xFFFFFFFFU;  // both halves all ones: at the file's end
    at_end.OffsetHigh = 0xFFFFFFFFU;
    DWORD written = 0;
    const bool wrote = WriteFile(log, bytes, static_cast<DWORD>(size), &written, &at_end) != 0;
    const DWORD write_error = GetLastError();
    if (locked) {
        release_log_lock(log);
    }
    const bool closed = CloseHandle(log) != 0;
    const DWORD close_error = GetLastError();
    if (!wrote) {
        report_unwritable_log(nullptr, write_error);
    } else if (written != size) {
        report_unwritable_log("only part of the line was written", ERROR_SUCCESS);
    } else if (!closed) {
        report_unwritable_log(nullptr, close_error);
    }
}

}  // namespace

void start_run_log() {
    const char* name = std::getenv("SHAPEGEN_LOG");
    if (name == nullptr || name[0] == '\0') {
        return;
    }
    run_log.file_name = name;
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, run_log.wide_name, longest_name) == 0) {
        run_log.wide_name[0] = L'\0';  // too long: the open reports it
    }
    QueryPerformanceFrequency(&run_log.ticks_per_second);
    QueryPerformanceCounter(&run_log.started);
}

void write_run_log_end(int exit_status) {
    if (run_log.file_name != nullptr) {
        append_line(exit_status, nullptr, 0);
    }
}

void write_run_log_on_control_event(unsigned long event) {
    if (run_log.file_name != nullptr) {
        // An event without a name of its own is given by its number.
        const char* name = control_event_name(event);
        append_line(-1, name, name != nullptr ? 0 : static_cast<int>(event));
    }
}
