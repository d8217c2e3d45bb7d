#include "platform/host/windows/desktop_libraries.h"

namespace {

template <typename Library>
Library loaded() {
    Library library;
    load_library(library);
    return library;
}

}  // namespace

const user32_library& user32() {
    static const user32_library library = loaded<user32_library>();
    return library;
}

const user32_dpi_context_library& user32_dpi_context() {
    static const user32_dpi_context_library library = loaded<user32_dpi_context_library>();
    return library;
}

const gdi32_library& gdi32() {
    static const gdi32_library library = loaded<gdi32_library>();
    return library;
}

const dwmapi_flush_library& dwmapi_flush() {
    static const dwmapi_flush_library library = loaded<dwmapi_flush_library>();
    return library;
}

const dwmapi_attribute_library& dwmapi_attribute() {
    static const dwmapi_attribute_library library = loaded<dwmapi_attribute_library>();
    return library;
}

const waveout_library& waveout() {
    static const waveout_library library = loaded<waveout_library>();
    return library;
}

// Every table is whole or all null, so one pointer tells.
bool has_window_libraries() {
    return user32().CreateWindowExW != nullptr && gdi32().StretchDIBits != nullptr;
}

bool has_waveout() { return waveout().Open != nullptr; }
