// Windows' own DLLs that only some paths use, taken at run time rather than
// imported: the window's (user32, gdi32, dwmapi) and the sound device's
// (winmm). Imported, each would be loaded with the DLLs it depends on at
// every start, also by the steps on a screen file and the alarm steps without
// a window, and under Wine each costs tens of milliseconds.
//
// A library is a struct: its DLL, and a table of the functions taken from
// it, each held as a pointer of the function's own type, so that a call
// through it is checked as a direct call would be.
//
//   #define SHAPEGEN_WINMM_SYMBOLS(SYMBOL) SYMBOL(waveOut, Open) SYMBOL(waveOut, Close)
//
//   struct winmm_library {
//       static constexpr library_file file{L"winmm.dll"};
//       SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_WINMM_SYMBOLS)
//   };
//
// An entry names a function by its prefix and the rest of its name; the
// pointer is the member under the rest (winmm.Open for waveOutOpen). With an
// empty prefix the member has the function's whole name.
//
// A table is taken whole or not at all. A function that a DLL may lack (one
// newer than the oldest Windows that is to work) has a table of its own, so
// that its absence costs nothing else.
#pragma once

#include <windows.h>

#include <type_traits>

// The DLL, found in the system folder only.
struct library_file {
    const wchar_t* name;
};

#define SHAPEGEN_LIBRARY_POINTER(prefix, name) decltype(&::prefix##name) name = nullptr;
#define SHAPEGEN_LIBRARY_VISIT(prefix, name) visit(#prefix #name, name);

// Inside a library's struct: a pointer for every entry of the table, and
// each_symbol, which hands every pointer with its function's name to visit.
#define SHAPEGEN_LIBRARY_SYMBOLS(TABLE) \
    TABLE(SHAPEGEN_LIBRARY_POINTER)     \
    template <typename Visit>           \
    void each_symbol(Visit&& visit) {   \
        TABLE(SHAPEGEN_LIBRARY_VISIT)   \
    }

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
    bool complete = true;
    library.each_symbol([&](const char* symbol, auto& pointer) {
        pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(
            reinterpret_cast<void (*)()>(GetProcAddress(module, symbol)));
        complete = complete && pointer != nullptr;
    });
    if (!complete) {
        library = Library{};
    }
    return complete;
}
