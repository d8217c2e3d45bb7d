// SHAPEGEN's own window as the run's display on Windows: a borderless,
// topmost popup exactly over one monitor, without a cursor, that shows the
// screen through the palette, scaled to 4:3 by the windows' shared scaler
// (screen_picture.h) between black bars. It is made at the
// mode set-up and first shown by the first present, already holding the
// figure, and closes with the run.
#include <windows.h>

#include <dwmapi.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/display.h"
#include "platform/host/display_backend.h"
#include "platform/host/windows/desktop_libraries.h"
#include "platform/host/windows/monitors.h"
#include "platform/host/windows/screen_picture.h"

namespace {

constexpr wchar_t window_class_name[] = L"SHAPEGEN";

// The window and everything about it, owned by this file.
struct program_window {
    HWND window = nullptr;
    bool shown = false;    // ShowWindow has been asked
    bool painted = false;  // a WM_PAINT has drawn the last screen presented
    bool cursor_hidden = false;
    // The screen last presented, drawn again whenever Windows asks.
    const std::uint8_t* pixels = nullptr;
    screen_bitmap bitmap{};
};

program_window the_window;
bool class_registered = false;

// Back over the whole monitor that the window is on (or, when that one is
// gone, the nearest), after the desktop's monitors or their scaling changed.
void cover_monitor_again(HWND window) {
    const RECT area = monitor_rect_of(window);
    user32().SetWindowPos(window, HWND_TOPMOST, area.left, area.top, area.right - area.left,
                          area.bottom - area.top, SWP_NOACTIVATE);
    user32().InvalidateRect(window, nullptr, FALSE);
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_PAINT:
            if (paint_screen_window(window, the_window.pixels, the_window.bitmap)) {
                the_window.painted = the_window.pixels != nullptr;
            }
            return 0;
        case WM_ERASEBKGND:
            return 1;  // the paint covers every pixel
        case WM_SETCURSOR:
            if (LOWORD(lparam) == HTCLIENT) {
                user32().SetCursor(nullptr);
                return TRUE;
            }
            break;
        case WM_DISPLAYCHANGE:
        case WM_DPICHANGED:
            cover_monitor_again(window);
            return 0;
        case WM_SIZE:
            user32().InvalidateRect(window, nullptr, FALSE);
            return 0;
        case WM_CLOSE:
            // Close requests are ignored, as on POSIX: the run is short and
            // the controller expects its records.
            return 0;
        default:
            break;
    }
    return user32().DefWindowProcW(window, message, wparam, lparam);
}

void handle_pending_messages() {
    MSG message;
    while (user32().PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
        user32().TranslateMessage(&message);
        user32().DispatchMessageW(&message);
    }
}

// A cloaked window is drawn but kept off the screen by the compositor: the
// window is shown and painted cloaked, so that no frame without the figure is
// ever on view (the window has no background to show meanwhile).
void cloak(HWND window, bool cloaked) {
    if (dwmapi_attribute().DwmSetWindowAttribute != nullptr) {
        const BOOL value = cloaked ? TRUE : FALSE;
        dwmapi_attribute().DwmSetWindowAttribute(window, DWMWA_CLOAK, &value, sizeof value);
    }
}

// Returns once the compositor has shown the frames drawn so far; at once
// where it does not run.
void wait_for_composition() {
    if (dwmapi_flush().DwmFlush != nullptr) {
        dwmapi_flush().DwmFlush();
    }
}

void write_standard_error(const std::string& text) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The monitor that SHAPEGEN_MONITOR names, the primary one without it. One
// that does not exist is a display without the mode: the run reports that as
// ever, and standard error says why.
std::optional<monitor_area> chosen_monitor() {
    std::wstring wanted(256, L'\0');
    DWORD length = GetEnvironmentVariableW(L"SHAPEGEN_MONITOR", wanted.data(),
                                           static_cast<DWORD>(wanted.size()));
    if (length >= wanted.size()) {
        wanted.resize(length);
        length = GetEnvironmentVariableW(L"SHAPEGEN_MONITOR", wanted.data(),
                                         static_cast<DWORD>(wanted.size()));
    }
    wanted.resize(length < wanted.size() ? length : 0);
    std::string message;
    std::optional<monitor_area> monitor = find_monitor(wanted, message);
    if (!monitor) {
        std::string line = "shapegen: ";
        if (!wanted.empty()) {
            line += "SHAPEGEN_MONITOR: ";
        }
        line += message;
        line += "\r\n";
        write_standard_error(line);
    }
    return monitor;
}

bool register_window_class() {
    if (class_registered) {
        return true;
    }
    class_registered = register_screen_window_class(window_class_name, window_procedure, nullptr);
    return class_registered;
}

bool open_window() {
    if (!has_window_libraries()) {
        return false;  // a display without the mode, as a desktop without a window
    }
    use_monitor_pixels();
    const std::optional<monitor_area> monitor = chosen_monitor();
    if (!monitor || !register_window_class()) {
        return false;
    }
    the_window = {};
    prepare_screen_bitmap(the_window.bitmap);
    // Made hidden: the first frame shown is the figure's.
    the_window.window = user32().CreateWindowExW(
        WS_EX_TOPMOST, window_class_name, L"SHAPEGEN", WS_POPUP, static_cast<int>(monitor->left),
        static_cast<int>(monitor->top), static_cast<int>(monitor->right - monitor->left),
        static_cast<int>(monitor->bottom - monitor->top), nullptr, nullptr,
        GetModuleHandleW(nullptr), nullptr);
    if (the_window.window == nullptr) {
        return false;
    }
    cloak(the_window.window, true);
    handle_pending_messages();
    return true;
}

bool on_view() {
    return the_window.painted && user32().IsWindowVisible(the_window.window) != 0 &&
           user32().IsIconic(the_window.window) == 0;
}

bool present_in_window(const std::uint8_t* pixels, const std::uint8_t* palette) {
    if (the_window.window == nullptr) {
        return true;
    }
    the_window.pixels = pixels;
    set_screen_bitmap_palette(the_window.bitmap, palette);
    the_window.painted = false;
    if (!the_window.shown) {
        the_window.shown = true;
        user32().ShowWindow(the_window.window, SW_SHOW);
        user32().SetForegroundWindow(the_window.window);
        if (!the_window.cursor_hidden) {
            user32().ShowCursor(FALSE);
            the_window.cursor_hidden = true;
        }
    }
    user32().InvalidateRect(the_window.window, nullptr, FALSE);
    user32().UpdateWindow(the_window.window);
    const ULONGLONG deadline =
        GetTickCount64() + static_cast<ULONGLONG>(longest_wait_for_view.count());
    for (;;) {
        handle_pending_messages();
        if (on_view()) {
            break;
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) {
            break;
        }
        user32().MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now),
                                           QS_ALLINPUT);
    }
    gdi32().GdiFlush();
    cloak(the_window.window, false);
    wait_for_composition();
    return true;
}

void close_window() {
    if (the_window.window == nullptr) {
        return;
    }
    user32().DestroyWindow(the_window.window);
    if (the_window.cursor_hidden) {
        user32().ShowCursor(TRUE);
    }
    handle_pending_messages();
    the_window = {};
}

void service_window() {
    if (the_window.window != nullptr) {
        handle_pending_messages();
    }
}

}  // namespace

// The window is made black and hidden, as the mode set-up leaves a display,
// and closes with the process.
const display_backend program_window_display = {
    .open = open_window,
    .set_graphics_mode = nullptr,
    .present = present_in_window,
    .restore = close_window,
    .restore_on_signal = nullptr,
    .service = service_window,
};
