#include "platform/host/windows/desktop_libraries.h"

namespace {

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

}  // namespace

const user32_library& user32() { return loaded_once<user32_library>(); }
const user32_dpi_context_library& user32_dpi_context() {
    return loaded_once<user32_dpi_context_library>();
}
const gdi32_library& gdi32() { return loaded_once<gdi32_library>(); }
const dwmapi_flush_library& dwmapi_flush() { return loaded_once<dwmapi_flush_library>(); }
const dwmapi_attribute_library& dwmapi_attribute() {
    return loaded_once<dwmapi_attribute_library>();
}
const waveout_library& waveout() { return loaded_once<waveout_library>(); }

// Every table is whole or all null, so one pointer tells.
bool has_window_libraries() {
    return user32().CreateWindowExW != nullptr && gdi32().StretchDIBits != nullptr;
}

bool has_waveout() { return waveout().Open != nullptr; }
