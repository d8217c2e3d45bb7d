// The symbol tables of the libraries that a host loads at run time rather
// than links (posix/loader/loaded_library.h, windows/loaded_library.h): one
// shape on both hosts, each host opening its libraries its own way.
//
// A library is a struct: its file, and a table of the symbols taken from it,
// each held as a pointer of the symbol's own type, so that a call through it
// is checked as a direct call would be. An entry names a symbol by its prefix
// and the rest of its name; the pointer is the member under the rest. With an
// empty prefix the member has the symbol's whole name.
#pragma once

#include <type_traits>

#define SHAPEGEN_LIBRARY_POINTER(prefix, name) decltype(&::prefix##name) name = nullptr;
#define SHAPEGEN_LIBRARY_VISIT(prefix, name) visit(#prefix #name, name);

// Inside a library's struct: a pointer for every entry of the table, and
// each_symbol, which hands every pointer with its symbol's name to visit.
#define SHAPEGEN_LIBRARY_SYMBOLS(TABLE) \
    TABLE(SHAPEGEN_LIBRARY_POINTER)     \
    template <typename Visit>           \
    void each_symbol(Visit&& visit) {   \
        TABLE(SHAPEGEN_LIBRARY_VISIT)   \
    }

// Takes every symbol of the library's table from find (the symbol's name to
// its address, null when missing): true when all are there; otherwise every
// pointer is null. A table is taken whole or not at all.
template <typename Library, typename Find>
bool take_library_symbols(Library& library, Find&& find) {
    bool complete = true;
    library.each_symbol([&](const char* symbol, auto& pointer) {
        pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(find(symbol));
        complete = complete && pointer != nullptr;
    });
    if (!complete) {
        library = Library{};
    }
    return complete;
}
