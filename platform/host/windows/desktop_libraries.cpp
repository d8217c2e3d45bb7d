#include "platform/host/windows/desktop_libraries.h"

// Every table is whole or all null, so one pointer tells.
bool has_window_libraries() {
    return user32().CreateWindowExW != nullptr && gdi32().StretchDIBits != nullptr;
}

bool has_waveout() { return waveout().Open != nullptr; }
