// The terminal view's console on Windows: the console's own control
// sequences for the picture (ENABLE_VIRTUAL_TERMINAL_PROCESSING, Windows 10
// 1809 and later), UTF-8 output for the half blocks, key and size events read
// from the console's input, and a control handler that lets Ctrl-C, Ctrl-Break
// and closing the console end the view with the console put back.
#include "platform/host/terminal_session.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/host/standard_output.h"

namespace {

// The alternate screen, no cursor, no wrapping at the right margin.
const char* const enter_view = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
const char* const leave_view = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// How often the wait looks at the console's size besides its size events,
// which not every console sends.
constexpr DWORD size_look_interval_ms = 250;

// How long a control event that closes the console waits for the view to
// put it back.
constexpr DWORD close_wait_ms = 4000;

// The status a program ends with after Ctrl-C (STATUS_CONTROL_C_EXIT).
constexpr UINT control_c_exit = 0xC000013A;

// The session, owned by this file.
struct session_state {
    HANDLE output = INVALID_HANDLE_VALUE;
    DWORD output_mode = 0;
    UINT output_code_page = 0;
    HANDLE input = INVALID_HANDLE_VALUE;  // a console, or INVALID_HANDLE_VALUE
    DWORD input_mode = 0;
    HANDLE changes = nullptr;  // the watcher's changes (auto-reset)
    HANDLE ending = nullptr;   // a control event came (manual reset)
    HANDLE closed = nullptr;   // the console is put back (manual reset)
    bool entered = false;
    terminal_size shown{};
};

session_state session;
std::atomic<DWORD> control_event{MAXDWORD};

BOOL WINAPI on_control_event(DWORD event) {
    control_event.store(event);
    SetEvent(session.ending);
    WaitForSingleObject(session.closed, close_wait_ms);
    // Ctrl-C and Ctrl-Break: the view ends the program itself once the
    // console is back; the others end it as they would have.
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

bool write_all(const char* text, std::size_t size) { return write_standard_output(text, size); }

bool read_size(terminal_size& size) {
    CONSOLE_SCREEN_BUFFER_INFO information{};
    if (GetConsoleScreenBufferInfo(session.output, &information) == 0) {
        return false;
    }
    size.columns = information.srWindow.Right - information.srWindow.Left + 1;
    size.rows = information.srWindow.Bottom - information.srWindow.Top + 1;
    CONSOLE_FONT_INFO font{};
    if (GetCurrentConsoleFont(session.output, FALSE, &font) != 0 && font.dwFontSize.X > 0 &&
        font.dwFontSize.Y > 0) {
        size.width_px = size.columns * font.dwFontSize.X;
        size.height_px = size.rows * font.dwFontSize.Y;
    } else {
        size.width_px = 0;
        size.height_px = 0;
    }
    return true;
}

bool same_size(const terminal_size& a, const terminal_size& b) {
    return a.columns == b.columns && a.rows == b.rows && a.width_px == b.width_px &&
           a.height_px == b.height_px;
}

enum class input_action { none, quit, size_changed };

// The console's events that wait: q and Escape quit (as a key goes down),
// a change of the buffer's size redraws; everything else is passed over.
input_action read_input() {
    INPUT_RECORD records[32];
    DWORD count = 0;
    if (ReadConsoleInputW(session.input, records, 32, &count) == 0) {
        session.input = INVALID_HANDLE_VALUE;  // no more keys
        return input_action::none;
    }
    input_action action = input_action::none;
    for (DWORD i = 0; i < count; ++i) {
        const INPUT_RECORD& record = records[i];
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
            const wchar_t character = record.Event.KeyEvent.uChar.UnicodeChar;
            if (character == L'q' || character == L'Q' ||
                record.Event.KeyEvent.wVirtualKeyCode == VK_ESCAPE) {
                return input_action::quit;
            }
        } else if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
            action = input_action::size_changed;
        }
    }
    return action;
}

void close_handles() {
    for (HANDLE* handle : {&session.changes, &session.ending}) {
        if (*handle != nullptr) CloseHandle(*handle);
        *handle = nullptr;
    }
}

}  // namespace

bool open_terminal_session(std::string& error) {
    session = {};
    control_event.store(MAXDWORD);
    session.output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (GetConsoleMode(session.output, &session.output_mode) == 0) {
        error = "cannot set up the console: standard output is no console";
        return false;
    }
    if (SetConsoleMode(session.output, session.output_mode | ENABLE_PROCESSED_OUTPUT |
                                           ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                                           DISABLE_NEWLINE_AUTO_RETURN) == 0) {
        error =
            "the console takes no control sequences: the terminal view needs Windows 10 "
            "version 1809 or later";
        return false;
    }
    session.output_code_page = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    session.changes = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    session.ending = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (session.closed == nullptr) {
        session.closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    if (session.changes == nullptr || session.ending == nullptr || session.closed == nullptr) {
        error = "cannot wait for the screen: no event objects";
        SetConsoleMode(session.output, session.output_mode);
        SetConsoleOutputCP(session.output_code_page);
        close_handles();
        return false;
    }
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (GetConsoleMode(input, &session.input_mode) != 0) {
        // Keys one by one without echo; Ctrl-C still reaches the handler.
        session.input = input;
        SetConsoleMode(input, ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT);
        FlushConsoleInputBuffer(input);
    }
    SetConsoleCtrlHandler(on_control_event, TRUE);
    session.entered = true;
    read_size(session.shown);
    return write_all(enter_view, std::strlen(enter_view));
}

bool terminal_session_size(terminal_size& size, std::string& error) {
    if (!read_size(size)) {
        error = "cannot tell the console's size";
        return false;
    }
    session.shown = size;
    return true;
}

bool write_to_terminal_session(std::string_view text, std::string& error) {
    if (write_all(text.data(), text.size())) {
        return true;
    }
    error = "cannot draw in the console";
    return false;
}

void post_terminal_screen_change() { SetEvent(session.changes); }

terminal_wake wait_for_terminal_session() {
    for (;;) {
        HANDLE waits[3] = {session.ending, session.changes, session.input};
        const DWORD count = session.input != INVALID_HANDLE_VALUE ? 3 : 2;
        const DWORD woken = WaitForMultipleObjects(count, waits, FALSE, size_look_interval_ms);
        if (woken == WAIT_OBJECT_0) {
            return terminal_wake::quit;
        }
        if (woken == WAIT_OBJECT_0 + 1) {
            return terminal_wake::screen_changed;
        }
        if (woken == WAIT_OBJECT_0 + 2) {
            const input_action action = read_input();
            if (action == input_action::quit) return terminal_wake::quit;
            if (action == input_action::size_changed) return terminal_wake::size_changed;
            continue;
        }
        terminal_size now;
        if (read_size(now) && !same_size(now, session.shown)) {
            return terminal_wake::size_changed;
        }
    }
}

void close_terminal_session() {
    if (session.entered) {
        session.entered = false;
        write_all(leave_view, std::strlen(leave_view));
        SetConsoleOutputCP(session.output_code_page);
        SetConsoleMode(session.output, session.output_mode);
        if (session.input != INVALID_HANDLE_VALUE) {
            SetConsoleMode(session.input, session.input_mode);
        }
    }
    close_handles();
    const DWORD event = control_event.load();
    SetEvent(session.closed);
    if (event != MAXDWORD) {
        std::fflush(nullptr);
        ExitProcess(event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? control_c_exit : 1);
    }
    SetConsoleCtrlHandler(on_control_event, FALSE);
}

bool standard_error_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}
