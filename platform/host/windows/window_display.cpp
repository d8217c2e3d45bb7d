#include "platform/host/display_backend.h"

namespace {

bool open_program_window() { return false; }

void restore_program_window() {}

}  // namespace

const display_backend program_window_display = {
    open_program_window, nullptr, nullptr, restore_program_window, nullptr, nullptr,
};
