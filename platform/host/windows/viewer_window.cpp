// The screen viewer's window on Windows (shapegen-screen show): a normal,
// resizable window, 960 x 720 inside its frame (smaller on a small monitor),
// centred on the chosen monitor's work area, or a borderless popup over the
// whole monitor in full screen. The screen is painted as SHAPEGEN's own
// window paints it (screen_picture.h). Alt+Enter switches full screen on and
// off; Escape, closing the window, Ctrl+C or Ctrl+Break in the console, or
// the console closed end the viewer.
#include "platform/host/viewer_window.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>

#include "platform/display.h"
#include "platform/host/windows/desktop_libraries.h"
#include "platform/host/windows/monitors.h"
#include "platform/host/windows/screen_picture.h"
#include "platform/host/windows/system_text.h"

namespace {

constexpr wchar_t window_class_name[] = L"SHAPEGEN screen";

// The watcher's change and the console's end, posted to the window.
constexpr UINT screen_changed_message = WM_APP + 1;
constexpr UINT end_asked_message = WM_APP + 2;

constexpr DWORD windowed_style = WS_OVERLAPPEDWINDOW;
constexpr DWORD fullscreen_style = WS_POPUP;

// The window and everything about it, owned by this file.
struct viewer_window {
    HWND window = nullptr;
    std::optional<monitor_area> monitor;  // as --monitor chose it
    bool fullscreen = false;
    RECT windowed{};    // the whole window's place when not full screen
    std::string title;  // as opened
    // The screen last drawn, painted again whenever Windows asks.
    std::uint8_t pixels[screen_pixel_count] = {};
    bool graphics = false;
    screen_bitmap bitmap{};
    // What the window's messages asked of the wait.
    bool redraw = false;
    bool quit = false;
};

viewer_window the_viewer;
// Reached from the watcher's thread and the console's handler.
std::atomic<HWND> shown_window{nullptr};
std::atomic<bool> change_posted{false};
std::atomic<bool> end_asked{false};

// Ctrl+C, Ctrl+Break and the console closed end the viewer as Escape does,
// with its window closed and status 0 (the POSIX viewer does so on SIGINT
// and SIGTERM).
BOOL WINAPI on_console_event(DWORD event) {
    end_asked.store(true);
    const HWND window = shown_window.load();
    if (window != nullptr) {
        user32().PostMessageW(window, end_asked_message, 0, 0);
    }
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        // Windows ends the process once this returns: the viewer ends first.
        Sleep(5000);
    }
    return TRUE;
}

RECT monitor_work_area(const monitor_area& monitor) {
    const RECT area{static_cast<LONG>(monitor.left), static_cast<LONG>(monitor.top),
                    static_cast<LONG>(monitor.right), static_cast<LONG>(monitor.bottom)};
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (user32().GetMonitorInfoW(user32().MonitorFromRect(&area, MONITOR_DEFAULTTONEAREST),
                                 &info) == 0) {
        return area;
    }
    return info.rcWork;
}

// The whole window's place for a client area of the given size centred on
// the work area.
RECT window_rect_for_client(const RECT& work, int width, int height) {
    RECT place{0, 0, width, height};
    user32().AdjustWindowRectEx(&place, windowed_style, FALSE, 0);
    const LONG outer_width = place.right - place.left;
    const LONG outer_height = place.bottom - place.top;
    const LONG left = work.left + (work.right - work.left - outer_width) / 2;
    const LONG top = std::max(work.top, work.top + (work.bottom - work.top - outer_height) / 2);
    return {left, top, left + outer_width, top + outer_height};
}

// Three times the 4:3 picture, smaller on a small monitor, centred on it.
RECT initial_window_rect(const monitor_area& monitor) {
    const RECT work = monitor_work_area(monitor);
    const LONG usable_width = work.right - work.left;
    const LONG usable_height = work.bottom - work.top;
    int width = 960;
    int height = 720;
    while (width > 320 && (width > usable_width * 9 / 10 || height > usable_height * 9 / 10)) {
        width -= 320;
        height -= 240;
    }
    return window_rect_for_client(work, width, height);
}

void cover_monitor(HWND window) {
    const RECT area = monitor_rect_of(window);
    user32().SetWindowPos(window, HWND_TOP, area.left, area.top, area.right - area.left,
                          area.bottom - area.top, SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
    user32().InvalidateRect(window, nullptr, FALSE);
}

void set_fullscreen(bool fullscreen) {
    const HWND window = the_viewer.window;
    if (fullscreen == the_viewer.fullscreen) {
        return;
    }
    const bool visible = user32().IsWindowVisible(window) != 0;
    if (fullscreen) {
        user32().GetWindowRect(window, &the_viewer.windowed);
        user32().SetWindowLongPtrW(
            window, GWL_STYLE,
            static_cast<LONG_PTR>(fullscreen_style | (visible ? WS_VISIBLE : 0)));
        cover_monitor(window);
    } else {
        user32().SetWindowLongPtrW(
            window, GWL_STYLE, static_cast<LONG_PTR>(windowed_style | (visible ? WS_VISIBLE : 0)));
        const RECT& place = the_viewer.windowed;
        user32().SetWindowPos(window, HWND_TOP, place.left, place.top, place.right - place.left,
                              place.bottom - place.top, SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
        user32().InvalidateRect(window, nullptr, FALSE);
    }
    the_viewer.fullscreen = fullscreen;
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_PAINT:
            paint_screen_window(window, the_viewer.graphics ? the_viewer.pixels : nullptr,
                                the_viewer.bitmap);
            return 0;
        case WM_ERASEBKGND:
            return 1;  // the paint covers every pixel
        case WM_SIZE:
            user32().InvalidateRect(window, nullptr, FALSE);
            return 0;
        case WM_GETMINMAXINFO: {
            RECT smallest{0, 0, 160, 120};
            user32().AdjustWindowRectEx(&smallest, windowed_style, FALSE, 0);
            auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
            limits->ptMinTrackSize.x = smallest.right - smallest.left;
            limits->ptMinTrackSize.y = smallest.bottom - smallest.top;
            return 0;
        }
        case WM_KEYDOWN:
            if (wparam == VK_ESCAPE) {
                the_viewer.quit = true;
                return 0;
            }
            break;
        case WM_SYSKEYDOWN:
            // Alt+Enter; a key held down repeats without switching again.
            if (wparam == VK_RETURN && (lparam & (1 << 29)) != 0 && (lparam & (1 << 30)) == 0) {
                set_fullscreen(!the_viewer.fullscreen);
                the_viewer.redraw = true;
                return 0;
            }
            break;
        case WM_SYSCHAR:
            if (wparam == L'\r') {
                return 0;  // Alt+Enter is taken: no beep for a menu key
            }
            break;
        case WM_DISPLAYCHANGE:
            if (the_viewer.fullscreen) {
                cover_monitor(window);
            }
            return 0;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            if (the_viewer.fullscreen) {
                cover_monitor(window);
            } else {
                user32().SetWindowPos(window, nullptr, suggested->left, suggested->top,
                                      suggested->right - suggested->left,
                                      suggested->bottom - suggested->top,
                                      SWP_NOZORDER | SWP_NOACTIVATE);
            }
            return 0;
        }
        case WM_CLOSE:
            the_viewer.quit = true;  // the window is closed by the viewer's end
            return 0;
        case screen_changed_message:
            change_posted.store(false);
            the_viewer.redraw = true;
            return 0;
        case end_asked_message:
            the_viewer.quit = true;
            return 0;
        default:
            break;
    }
    return user32().DefWindowProcW(window, message, wparam, lparam);
}

void handle_message(const MSG& message) {
    user32().TranslateMessage(&message);
    user32().DispatchMessageW(&message);
}

}  // namespace

bool start_viewer_video(std::string& message) {
    if (!has_window_libraries()) {
        message = "Windows' user32.dll and gdi32.dll cannot be loaded";
        return false;
    }
    use_monitor_pixels();
    if (desktop_monitors().empty()) {
        message = "the desktop has no monitor";
        return false;
    }
    if (!register_screen_window_class(
            window_class_name, window_procedure,
            user32().LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)))) {
        message = "the window's class cannot be registered";
        return false;
    }
    // A desktop that takes no windows (Wine without its display) is found
    // out here, before a missing file is made, as a missing display is on
    // POSIX.
    const HWND probe =
        user32().CreateWindowExW(0, window_class_name, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (probe == nullptr) {
        message = "the desktop takes no window";
        return false;
    }
    user32().DestroyWindow(probe);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    return true;
}

bool choose_viewer_display(const std::string& monitor, std::string& message) {
    the_viewer.monitor = find_monitor(wide_system_name(monitor.c_str()), message);
    if (!the_viewer.monitor) {
        message = "--monitor: " + message;
        return false;
    }
    return true;
}

bool open_viewer_window(const char* title, bool fullscreen, std::string& message) {
    if (!the_viewer.monitor) {
        the_viewer.monitor = find_monitor(std::wstring(), message);
        if (!the_viewer.monitor) {
            message = "cannot open a window: " + message;
            return false;
        }
    }
    the_viewer.title = title;
    prepare_screen_bitmap(the_viewer.bitmap);
    const RECT place = initial_window_rect(*the_viewer.monitor);
    the_viewer.windowed = place;
    the_viewer.window = user32().CreateWindowExW(
        0, window_class_name, wide_system_name(title).c_str(), windowed_style, place.left,
        place.top, place.right - place.left, place.bottom - place.top, nullptr, nullptr,
        GetModuleHandleW(nullptr), nullptr);
    if (the_viewer.window == nullptr) {
        message = "cannot open a window: ";
        message += std::strerror(errno_of_system_error(GetLastError()));
        return false;
    }
    if (fullscreen) {
        set_fullscreen(true);
    }
    shown_window.store(the_viewer.window);
    if (end_asked.load()) {
        user32().PostMessageW(the_viewer.window, end_asked_message, 0, 0);
    }
    user32().ShowWindow(the_viewer.window, SW_SHOW);
    user32().SetForegroundWindow(the_viewer.window);
    return true;
}

void draw_viewer_screen(const std::uint8_t* pixels, const std::uint8_t* palette, bool graphics) {
    the_viewer.graphics = graphics;
    if (graphics) {
        std::memcpy(the_viewer.pixels, pixels, sizeof the_viewer.pixels);
        set_screen_bitmap_palette(the_viewer.bitmap, palette);
    }
    user32().InvalidateRect(the_viewer.window, nullptr, FALSE);
    user32().UpdateWindow(the_viewer.window);
    gdi32().GdiFlush();
}

void set_viewer_title(const std::string& title) {
    user32().SetWindowTextW(the_viewer.window, wide_system_name(title.c_str()).c_str());
}

std::string viewer_title() { return the_viewer.title; }

viewer_wake wait_for_viewer() {
    the_viewer.redraw = false;
    for (;;) {
        if (end_asked.load()) {
            the_viewer.quit = true;
        }
        if (the_viewer.quit) {
            return viewer_wake::quit;
        }
        MSG message;
        const BOOL got = user32().GetMessageW(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            return viewer_wake::quit;
        }
        handle_message(message);
        while (!the_viewer.quit && user32().PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
            if (message.message == WM_QUIT) {
                return viewer_wake::quit;
            }
            handle_message(message);
        }
        if (the_viewer.quit) {
            return viewer_wake::quit;
        }
        if (the_viewer.redraw) {
            return viewer_wake::redraw;
        }
    }
}

void note_viewer_screen_changed() {
    const HWND window = shown_window.load();
    if (window != nullptr && !change_posted.exchange(true)) {
        user32().PostMessageW(window, screen_changed_message, 0, 0);
    }
}

void close_viewer_window() {
    shown_window.store(nullptr);
    if (the_viewer.window != nullptr) {
        user32().DestroyWindow(the_viewer.window);
        the_viewer.window = nullptr;
        MSG message;
        while (user32().PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
            handle_message(message);
        }
    }
}
