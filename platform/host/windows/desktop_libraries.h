// The DLLs of the window and of the sound device, loaded the first time a
// path needs them (loaded_library.h): shapegen.exe imports none of them, so
// that a step on a screen file, or an alarm step, starts without them.
#pragma once

#include <windows.h>

#include <dwmapi.h>
#include <mmsystem.h>

#include "platform/host/windows/loaded_library.h"

#define SHAPEGEN_USER32_SYMBOLS(SYMBOL) \
    SYMBOL(, AdjustWindowRectEx)        \
    SYMBOL(, BeginPaint)                \
    SYMBOL(, CreateWindowExW)           \
    SYMBOL(, DefWindowProcW)            \
    SYMBOL(, DestroyWindow)             \
    SYMBOL(, DispatchMessageW)          \
    SYMBOL(, EndPaint)                  \
    SYMBOL(, EnumDisplayMonitors)       \
    SYMBOL(, FillRect)                  \
    SYMBOL(, GetClientRect)             \
    SYMBOL(, GetMessageW)               \
    SYMBOL(, GetMonitorInfoW)           \
    SYMBOL(, GetSystemMetrics)          \
    SYMBOL(, GetWindowRect)             \
    SYMBOL(, InvalidateRect)            \
    SYMBOL(, IsIconic)                  \
    SYMBOL(, IsWindowVisible)           \
    SYMBOL(, LoadCursorW)               \
    SYMBOL(, MonitorFromRect)           \
    SYMBOL(, MonitorFromWindow)         \
    SYMBOL(, MsgWaitForMultipleObjects) \
    SYMBOL(, PeekMessageW)              \
    SYMBOL(, PostMessageW)              \
    SYMBOL(, RegisterClassExW)          \
    SYMBOL(, SetCursor)                 \
    SYMBOL(, SetForegroundWindow)       \
    SYMBOL(, SetProcessDPIAware)        \
    SYMBOL(, SetWindowLongPtrW)         \
    SYMBOL(, SetWindowPos)              \
    SYMBOL(, SetWindowTextW)            \
    SYMBOL(, ShowCursor)                \
    SYMBOL(, ShowWindow)                \
    SYMBOL(, TranslateMessage)          \
    SYMBOL(, UpdateWindow)

// Windows 10 version 1703 and later.
#define SHAPEGEN_USER32_DPI_CONTEXT_SYMBOLS(SYMBOL) SYMBOL(, SetThreadDpiAwarenessContext)

#define SHAPEGEN_GDI32_SYMBOLS(SYMBOL) \
    SYMBOL(, GdiFlush)                 \
    SYMBOL(, GetStockObject)           \
    SYMBOL(, StretchDIBits)

// Each on its own: a Windows without the compositor has neither.
#define SHAPEGEN_DWMAPI_FLUSH_SYMBOLS(SYMBOL) SYMBOL(, DwmFlush)
#define SHAPEGEN_DWMAPI_ATTRIBUTE_SYMBOLS(SYMBOL) SYMBOL(, DwmSetWindowAttribute)

#define SHAPEGEN_WAVEOUT_SYMBOLS(SYMBOL) \
    SYMBOL(waveOut, Close)               \
    SYMBOL(waveOut, GetNumDevs)          \
    SYMBOL(waveOut, GetPosition)         \
    SYMBOL(waveOut, Open)                \
    SYMBOL(waveOut, PrepareHeader)       \
    SYMBOL(waveOut, Reset)               \
    SYMBOL(waveOut, UnprepareHeader)     \
    SYMBOL(waveOut, Write)

struct user32_library {
    static constexpr library_file file{L"user32.dll"};
    SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_USER32_SYMBOLS)
};

struct user32_dpi_context_library {
    static constexpr library_file file{L"user32.dll"};
    SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_USER32_DPI_CONTEXT_SYMBOLS)
};

struct gdi32_library {
    static constexpr library_file file{L"gdi32.dll"};
    SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_GDI32_SYMBOLS)
};

struct dwmapi_flush_library {
    static constexpr library_file file{L"dwmapi.dll"};
    SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_DWMAPI_FLUSH_SYMBOLS)
};

struct dwmapi_attribute_library {
    static constexpr library_file file{L"dwmapi.dll"};
    SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_DWMAPI_ATTRIBUTE_SYMBOLS)
};

struct waveout_library {
    static constexpr library_file file{L"winmm.dll"};
    SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_WAVEOUT_SYMBOLS)
};

// Each library, loaded at its first call (once for the run, from any
// thread). One that could not be loaded has every pointer null: a path asks
// has_window_libraries or has_waveout before its first call through them.
const user32_library& user32();
const user32_dpi_context_library& user32_dpi_context();
const gdi32_library& gdi32();
const dwmapi_flush_library& dwmapi_flush();
const dwmapi_attribute_library& dwmapi_attribute();
const waveout_library& waveout();

// user32 and gdi32 whole: a window can be opened and painted.
bool has_window_libraries();
// winmm's waveOut whole: a sound device can be looked for.
bool has_waveout();
