#include "platform/console.h"

#include <windows.h>

#include <atomic>
#include <cstring>

#include "platform/host/key_prompt.h"
#include "platform/host/standard_output.h"

// The report goes out as its bytes stand: WriteFile translates nothing, so
// its CR LF pairs are the only line breaks, as on POSIX.
void write_console(const char* text) {
    // Nowhere to write: the report is lost, the run still ends.
    write_standard_output(text, std::strlen(text));
}

bool write_console_answer(const char* text) {
    return write_standard_output_text(text, std::strlen(text));
}

namespace {

constexpr DWORD pause_before_key_ms = 300;
constexpr DWORD display_service_interval_ms = 15;

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
}

// The input mode as it was before the key wait, and whether the wait has it
// changed, for a control event that comes during the wait. Owned by this file.
struct key_wait_state {
    HANDLE input = INVALID_HANDLE_VALUE;
    DWORD mode_before_wait = 0;
    std::atomic<bool> mode_changed{false};
};

key_wait_state key_wait;

// Shift, Ctrl, Alt, the Windows keys and the lock keys alone are not a key
// press of their own.
bool is_key_press(const INPUT_RECORD& event) {
    if (event.EventType != KEY_EVENT || event.Event.KeyEvent.bKeyDown == 0) {
        return false;
    }
    switch (event.Event.KeyEvent.wVirtualKeyCode) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_LWIN:
        case VK_RWIN:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
            return false;
        default:
            return true;
    }
}

void pause_ms(DWORD duration_ms, void (*while_waiting)()) {
    for (DWORD waited_ms = 0; waited_ms < duration_ms; waited_ms += display_service_interval_ms) {
        Sleep(display_service_interval_ms);
        while_waiting();
    }
}

// Reads input events until one is a key press; the others (key releases,
// the mouse, focus and size changes) are taken and dropped. The console is
// looked at every few milliseconds, as POSIX polls the terminal.
void wait_for_key_press(HANDLE input, void (*while_waiting)()) {
    for (;;) {
        // A look at the next event rather than a count of them: Wine's
        // console starts reading a terminal only for a read or a look, so a
        // count alone would never see a key typed there.
        INPUT_RECORD next{};
        DWORD pending = 0;
        if (PeekConsoleInputW(input, &next, 1, &pending) == 0) {
            return;  // the console has gone: nothing to wait for
        }
        if (pending == 0) {
            Sleep(display_service_interval_ms);
            while_waiting();
            continue;
        }
        INPUT_RECORD event{};
        DWORD events_read = 0;
        if (ReadConsoleInputW(input, &event, 1, &events_read) == 0) {
            return;
        }
        if (events_read == 1 && is_key_press(event)) {
            return;
        }
    }
}

}  // namespace

bool console_is_interactive() {
    return is_console(GetStdHandle(STD_INPUT_HANDLE)) &&
           is_console(GetStdHandle(STD_OUTPUT_HANDLE));
}

void wait_for_key(const char* prompt, void (*while_waiting)()) {
    // Echo goes off before the prompt is shown: a key typed once it is, in
    // the pause, is neither shown nor taken. Ctrl-C keeps its meaning.
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    const bool have_console = GetConsoleMode(input, &mode) != 0;
    if (have_console) {
        key_wait.input = input;
        key_wait.mode_before_wait = mode;
        key_wait.mode_changed = true;
        SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT));
    }
    write_console(prompt);
    pause_ms(pause_before_key_ms, while_waiting);
    if (have_console) {
        FlushConsoleInputBuffer(input);
        wait_for_key_press(input, while_waiting);
        SetConsoleMode(input, key_wait.mode_before_wait);
        key_wait.mode_changed = false;
    }
}

void restore_console_on_signal() {
    if (key_wait.mode_changed.exchange(false)) {
        SetConsoleMode(key_wait.input, key_wait.mode_before_wait);
    }
}
