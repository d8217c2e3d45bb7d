// Windows' own DLLs that only some paths use, taken at run time rather than
// imported: the window's (user32, gdi32, dwmapi) and the sound device's
// (winmm). Imported, each would be loaded with the DLLs it depends on at
// every start, also by the steps on a screen file and the alarm steps without
// a window, and under Wine each costs tens of milliseconds.
//
// A library is a struct of its DLL and a table of its functions
// (platform/host/library_symbols.h, the POSIX host's shape), declared with
// its accessor in one line (desktop_libraries.h):
//
//   #define SHAPEGEN_WAVEOUT_SYMBOLS(SYMBOL) SYMBOL(waveOut, Open) SYMBOL(waveOut, Close)
//   SHAPEGEN_DESKTOP_LIBRARY(waveout, L"winmm.dll", SHAPEGEN_WAVEOUT_SYMBOLS)
//
// gives waveout_library, as the POSIX host writes it:
//
//   struct waveout_library {
//       static constexpr library_file file{L"winmm.dll"};
//       SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_WAVEOUT_SYMBOLS)
//   };
//
// and waveout(), the library loaded at its first call (loaded_once).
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
// Whether a library is loaded once for the run (loaded_once) or asked again
// at each use is the caller's; a DLL once loaded stays loaded.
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

// The library, loaded at the first call for it, once for the run.
template <typename Library>
const Library& loaded_once() {
    static const Library library = [] {
        Library loading;
        load_library(loading);
        return loading;
    }();
    return library;
}
