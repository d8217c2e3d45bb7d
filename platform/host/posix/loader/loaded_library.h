// Libraries taken at run time rather than linked: the libraries that the
// host speaks to itself (xcb, libwayland-client, libxkbcommon, alsa-lib,
// libpulse). Linked, each would be loaded with everything it
// depends on at every start, also by the runs that never open a window or
// play a tune.
//
// A library is a struct: the file it comes from, and a table of the symbols
// taken from it, each held as a pointer of the symbol's own type, so that a
// call through it is checked as a direct call would be.
//
//   #define SHAPEGEN_PULSE_SYMBOLS(SYMBOL) SYMBOL(pa_, context_new) SYMBOL(pa_, stream_write)
//
//   struct pulse_library {
//       static constexpr library_file file{"libpulse.so.0", RTLD_LAZY | RTLD_LOCAL};
//       SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_PULSE_SYMBOLS)
//   };
//
// An entry names a symbol by its prefix and the rest of its name; the pointer
// is the member under the rest (pulse.context_new for pa_context_new). With
// an empty prefix the member has the symbol's whole name.
//
// A table is taken whole or not at all. A symbol that a library may lack (a
// function newer than the oldest library that is to work) has a table of its
// own, so that its absence costs nothing else.
#pragma once

#include <dlfcn.h>

#include "platform/host/library_symbols.h"

// The library's file by its soname, and dlopen's flags for it: RTLD_NOW or
// RTLD_LAZY, RTLD_LOCAL, and RTLD_NOLOAD for a library taken only when
// another has loaded it already.
struct library_file {
    const char* soname;
    int open_flags;
};

// Opens the library's file and takes every symbol of its table: true when
// all are there. Otherwise every pointer is null, as it is when the file is
// missing or, with RTLD_NOLOAD, not loaded. Whether a library is loaded once
// for the run or asked again at each use is the caller's. The library, once
// opened, stays loaded whatever its table found.
template <typename Library>
bool load_library(Library& library) {
    library = Library{};
    void* handle = dlopen(Library::file.soname, Library::file.open_flags);
    if (handle == nullptr) {
        return false;
    }
    return take_library_symbols(library,
                                [handle](const char* symbol) { return dlsym(handle, symbol); });
}
