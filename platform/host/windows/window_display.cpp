// SHAPEGEN's own window as the run's display on Windows: a borderless,
// topmost popup exactly over one monitor, without a cursor, that shows the
// screen through an 8-bit DIB with the palette, scaled to 4:3 with whole
// pixels (StretchDIBits, COLORONCOLOR) between black bars. It is made at the
// mode set-up and first shown by the first present, already holding the
// figure, and closes with the run.
#include <windows.h>

#include <dwmapi.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/display.h"
#include "platform/host/display_backend.h"
#include "platform/host/windows/monitors.h"

namespace {

constexpr wchar_t window_class_name[] = L"SHAPEGEN";

// How long presenting waits at most for the window to be on view, as on
// POSIX: a window that is never shown (a locked or another desktop) must not
// hold up the run.
constexpr ULONGLONG longest_wait_for_view_ms = 2000;

// The picture's shape on a 4:3 monitor: 320 x 200 pixels 1.2 times as tall as
// they are wide.
constexpr int aspect_width = 4;
constexpr int aspect_height = 3;

struct screen_bitmap {
    BITMAPINFOHEADER header;
    RGBQUAD colours[palette_entry_count];
};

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

struct placement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The picture as large as fits at 4:3, centred, sizes rounded to the nearest
// pixel (as on POSIX).
placement place_picture(int output_width, int output_height) {
    placement place;
    if (output_width <= 0 || output_height <= 0) {
        return place;
    }
    if (output_width * aspect_height <= output_height * aspect_width) {
        place.width = output_width;
        place.height = std::min(
            output_height, (output_width * aspect_height * 2 + aspect_width) / (aspect_width * 2));
    } else {
        place.height = output_height;
        place.width = std::min(
            output_width, (output_height * aspect_width * 2 + aspect_height) / (aspect_height * 2));
    }
    place.width = std::max(1, place.width);
    place.height = std::max(1, place.height);
    place.x = (output_width - place.width) / 2;
    place.y = (output_height - place.height) / 2;
    return place;
}

void paint(HDC context, const RECT& client) {
    const int width = static_cast<int>(client.right - client.left);
    const int height = static_cast<int>(client.bottom - client.top);
    const placement place = place_picture(width, height);
    const auto black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    // The bars around the picture; the picture's own pixels are drawn once.
    const RECT bars[] = {
        {0, 0, width, place.y},
        {0, place.y + place.height, width, height},
        {0, place.y, place.x, place.y + place.height},
        {place.x + place.width, place.y, width, place.y + place.height},
    };
    for (const RECT& bar : bars) {
        if (bar.right > bar.left && bar.bottom > bar.top) {
            FillRect(context, &bar, black);
        }
    }
    if (the_window.pixels == nullptr) {
        const RECT picture{place.x, place.y, place.x + place.width, place.y + place.height};
        FillRect(context, &picture, black);
        return;
    }
    SetStretchBltMode(context, COLORONCOLOR);
    StretchDIBits(context, place.x, place.y, place.width, place.height, 0, 0, screen_width,
                  screen_height, the_window.pixels,
                  reinterpret_cast<const BITMAPINFO*>(&the_window.bitmap), DIB_RGB_COLORS, SRCCOPY);
}

// Back over the whole monitor that the window is on (or, when that one is
// gone, the nearest), after the desktop's monitors or their scaling changed.
void cover_monitor_again(HWND window) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info) == 0) {
        return;
    }
    const RECT& area = info.rcMonitor;
    SetWindowPos(window, HWND_TOPMOST, area.left, area.top, area.right - area.left,
                 area.bottom - area.top, SWP_NOACTIVATE);
    InvalidateRect(window, nullptr, FALSE);
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT painting;
            const HDC context = BeginPaint(window, &painting);
            if (context != nullptr) {
                RECT client;
                GetClientRect(window, &client);
                paint(context, client);
                the_window.painted = the_window.pixels != nullptr;
            }
            EndPaint(window, &painting);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;  // the paint covers every pixel
        case WM_SETCURSOR:
            if (LOWORD(lparam) == HTCLIENT) {
                SetCursor(nullptr);
                return TRUE;
            }
            break;
        case WM_DISPLAYCHANGE:
        case WM_DPICHANGED:
            cover_monitor_again(window);
            return 0;
        case WM_SIZE:
            InvalidateRect(window, nullptr, FALSE);
            return 0;
        case WM_CLOSE:
            // Close requests are ignored, as on POSIX: the run is short and
            // the controller expects its records.
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void handle_pending_messages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// The window's pixels are the monitor's own, whatever scaling the monitor
// has: a window left to Windows' scaling would be enlarged again, blurred.
void use_monitor_pixels() {
    using set_thread_context = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto set_context =
        user32 != nullptr ? reinterpret_cast<set_thread_context>(reinterpret_cast<void (*)()>(
                                GetProcAddress(user32, "SetThreadDpiAwarenessContext")))
                          : nullptr;
    if (set_context == nullptr ||
        set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) == nullptr) {
        SetProcessDPIAware();
    }
}

// The desktop's compositor (dwmapi.dll), loaded the first time a window is
// opened rather than imported: the program itself needs only user32 and
// gdi32. Either function is null where it is missing.
struct compositor {
    using flush_function = HRESULT(WINAPI*)();
    using set_attribute_function = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    flush_function flush = nullptr;
    set_attribute_function set_attribute = nullptr;
};

const compositor& desktop_compositor() {
    static const compositor loaded = [] {
        compositor functions;
        const HMODULE dwmapi = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (dwmapi != nullptr) {
            functions.flush = reinterpret_cast<compositor::flush_function>(
                reinterpret_cast<void (*)()>(GetProcAddress(dwmapi, "DwmFlush")));
            functions.set_attribute = reinterpret_cast<compositor::set_attribute_function>(
                reinterpret_cast<void (*)()>(GetProcAddress(dwmapi, "DwmSetWindowAttribute")));
        }
        return functions;
    }();
    return loaded;
}

// A cloaked window is drawn but kept off the screen by the compositor: the
// window is shown and painted cloaked, so that no frame without the figure is
// ever on view (the window has no background to show meanwhile).
void cloak(HWND window, bool cloaked) {
    const compositor& dwm = desktop_compositor();
    if (dwm.set_attribute != nullptr) {
        const BOOL value = cloaked ? TRUE : FALSE;
        dwm.set_attribute(window, DWMWA_CLOAK, &value, sizeof value);
    }
}

// Returns once the compositor has shown the frames drawn so far; at once
// where it does not run.
void wait_for_composition() {
    const compositor& dwm = desktop_compositor();
    if (dwm.flush != nullptr) {
        dwm.flush();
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
    const std::vector<monitor_area> monitors = desktop_monitors();
    std::wstring wanted(256, L'\0');
    DWORD length = GetEnvironmentVariableW(L"SHAPEGEN_MONITOR", wanted.data(),
                                           static_cast<DWORD>(wanted.size()));
    if (length >= wanted.size()) {
        wanted.resize(length);
        length = GetEnvironmentVariableW(L"SHAPEGEN_MONITOR", wanted.data(),
                                         static_cast<DWORD>(wanted.size()));
    }
    wanted.resize(length < wanted.size() ? length : 0);
    if (wanted.empty()) {
        if (monitors.empty()) {
            write_standard_error("shapegen: the desktop has no monitor\r\n");
            return std::nullopt;
        }
        return monitors.front();
    }
    const std::optional<std::size_t> index = pick_monitor(wanted, monitors);
    if (!index) {
        std::string message = "shapegen: SHAPEGEN_MONITOR: no display \"";
        message += to_utf8(wanted);
        message += "\"; the displays are ";
        message += describe_monitors(monitors);
        message += "\r\n";
        write_standard_error(message);
        return std::nullopt;
    }
    return monitors[*index];
}

bool register_window_class() {
    if (class_registered) {
        return true;
    }
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = nullptr;
    window_class.hbrBackground = nullptr;
    window_class.lpszClassName = window_class_name;
    class_registered = RegisterClassExW(&window_class) != 0;
    return class_registered;
}

bool open_window() {
    use_monitor_pixels();
    const std::optional<monitor_area> monitor = chosen_monitor();
    if (!monitor || !register_window_class()) {
        return false;
    }
    the_window = {};
    screen_bitmap& bitmap = the_window.bitmap;
    bitmap.header.biSize = sizeof bitmap.header;
    bitmap.header.biWidth = screen_width;
    bitmap.header.biHeight = -screen_height;  // top row first, as the screen is
    bitmap.header.biPlanes = 1;
    bitmap.header.biBitCount = 8;
    bitmap.header.biCompression = BI_RGB;
    bitmap.header.biClrUsed = palette_entry_count;
    // Made hidden: the first frame shown is the figure's.
    the_window.window = CreateWindowExW(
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
    return the_window.painted && IsWindowVisible(the_window.window) != 0 &&
           IsIconic(the_window.window) == 0;
}

bool present_in_window(const std::uint8_t* pixels, const std::uint8_t* palette) {
    if (the_window.window == nullptr) {
        return true;
    }
    the_window.pixels = pixels;
    for (int i = 0; i < palette_entry_count; ++i) {
        RGBQUAD& colour = the_window.bitmap.colours[i];
        colour.rgbRed = expand_channel_to_8_bits(palette[i * 3]);
        colour.rgbGreen = expand_channel_to_8_bits(palette[i * 3 + 1]);
        colour.rgbBlue = expand_channel_to_8_bits(palette[i * 3 + 2]);
        colour.rgbReserved = 0;
    }
    the_window.painted = false;
    if (!the_window.shown) {
        the_window.shown = true;
        ShowWindow(the_window.window, SW_SHOW);
        SetForegroundWindow(the_window.window);
        if (!the_window.cursor_hidden) {
            ShowCursor(FALSE);
            the_window.cursor_hidden = true;
        }
    }
    InvalidateRect(the_window.window, nullptr, FALSE);
    UpdateWindow(the_window.window);
    const ULONGLONG deadline = GetTickCount64() + longest_wait_for_view_ms;
    for (;;) {
        handle_pending_messages();
        if (on_view()) {
            break;
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) {
            break;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now),
                                  QS_ALLINPUT);
    }
    GdiFlush();
    cloak(the_window.window, false);
    wait_for_composition();
    return true;
}

void close_window() {
    if (the_window.window == nullptr) {
        return;
    }
    DestroyWindow(the_window.window);
    if (the_window.cursor_hidden) {
        ShowCursor(TRUE);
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
