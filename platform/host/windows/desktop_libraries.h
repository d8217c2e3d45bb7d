// The DLLs of the window and of the sound device, loaded the first time a
// path needs them (loaded_library.h): shapegen.exe imports none of them, so
// that a step on a screen file, or an alarm step, starts without them.
#pragma once

#include <windows.h>

#include <dwmapi.h>
#include <mmsystem.h>

#include "platform/host/windows/loaded_library.h"

// A library of this host: the struct NAME_library of its DLL and its table
// (loaded_library.h), and NAME(), the library loaded at its first call (once
// for the run, from any thread). One that could not be loaded has every
// pointer null: a path asks has_window_libraries or has_waveout before its
// first call through them. A DLL more is its table and this one line.
#define SHAPEGEN_DESKTOP_LIBRARY(NAME, DLL, TABLE) \
    struct NAME##_library {                        \
        static constexpr library_file file{DLL};   \
        SHAPEGEN_LIBRARY_SYMBOLS(TABLE)            \
    };                                             \
    inline const NAME##_library& NAME() { return loaded_once<NAME##_library>(); }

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
SHAPEGEN_DESKTOP_LIBRARY(user32, L"user32.dll", SHAPEGEN_USER32_SYMBOLS)

// Windows 10 version 1703 and later.
#define SHAPEGEN_USER32_DPI_CONTEXT_SYMBOLS(SYMBOL) SYMBOL(, SetThreadDpiAwarenessContext)
SHAPEGEN_DESKTOP_LIBRARY(user32_dpi_context, L"user32.dll", SHAPEGEN_USER32_DPI_CONTEXT_SYMBOLS)

#define SHAPEGEN_GDI32_SYMBOLS(SYMBOL) \
    SYMBOL(, GdiFlush)                 \
    SYMBOL(, GetStockObject)           \
    SYMBOL(, StretchDIBits)
SHAPEGEN_DESKTOP_LIBRARY(gdi32, L"gdi32.dll", SHAPEGEN_GDI32_SYMBOLS)

// Each on its own: a Windows without the compositor has neither.
#define SHAPEGEN_DWMAPI_FLUSH_SYMBOLS(SYMBOL) SYMBOL(, DwmFlush)
#define SHAPEGEN_DWMAPI_ATTRIBUTE_SYMBOLS(SYMBOL) SYMBOL(, DwmSetWindowAttribute)
SHAPEGEN_DESKTOP_LIBRARY(dwmapi_flush, L"dwmapi.dll", SHAPEGEN_DWMAPI_FLUSH_SYMBOLS)
SHAPEGEN_DESKTOP_LIBRARY(dwmapi_attribute, L"dwmapi.dll", SHAPEGEN_DWMAPI_ATTRIBUTE_SYMBOLS)

#define SHAPEGEN_WAVEOUT_SYMBOLS(SYMBOL) \
    SYMBOL(waveOut, Close)               \
    SYMBOL(waveOut, GetNumDevs)          \
    SYMBOL(waveOut, GetPosition)         \
    SYMBOL(waveOut, Open)                \
    SYMBOL(waveOut, PrepareHeader)       \
    SYMBOL(waveOut, Reset)               \
    SYMBOL(waveOut, UnprepareHeader)     \
    SYMBOL(waveOut, Write)
SHAPEGEN_DESKTOP_LIBRARY(waveout, L"winmm.dll", SHAPEGEN_WAVEOUT_SYMBOLS)

// user32 and gdi32 whole: a window can be opened and painted.
bool has_window_libraries();
// winmm's waveOut whole: a sound device can be looked for.
bool has_waveout();
