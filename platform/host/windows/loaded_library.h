// Windows' own DLLs that only some paths use, taken at run time rather than
// imported: the window's (user32, gdi32, dwmapi) and the sound device's
// (winmm). Imported, each would be loaded with the DLLs it depends on at
// every start, also by the steps on a screen file and the alarm steps without
// a window, and under Wine each costs tens of milliseconds.
//
// A library is a struct of its DLL and a table of its functions
// (platform/host/library_symbols.h, the POSIX host's shape):
//
//   #define SHAPEGEN_WAVEOUT_SYMBOLS(SYMBOL) SYMBOL(waveOut, Open) SYMBOL(waveOut, Close)
//
//   struct waveout_library {
//       static constexpr library_file file{L"winmm.dll"};
//       SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_WAVEOUT_SYMBOLS)
//   };
//
// A function that a DLL may lack (one newer than the oldest Windows that is
// to work) has a table of its own, so that its absence costs nothing else.
#pragma once

#include <windows.h>

#include "platform/host/library_symbols.h"

// The DLL, found in the system folder only.
struct library_file {
    const wchar_t* name;
};

// Loads the DLL and takes every function of its table: true when all are
// there. Otherwise every pointer is null, as it is when the DLL is missing.
// Whether a library is loaded once for the run or asked again at each use is
// the caller's; a DLL once loaded stays loaded.
template <typename Library>
bool load_library(Library& library) {
    library = Library{};
    const HMODULE module =
        LoadLibraryExW(Library::file.name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
        return false;
    }
    return take_library_symbols(library, [module](const char* symbol) {
        return reinterpret_cast<void (*)()>(GetProcAddress(module, symbol));
    });
}
