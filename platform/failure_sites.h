// Every operation of a run that can fail, with the fixed location that the
// error report gives for it (docs/errors.md lists the same table).
#pragma once

#include <cstdint>

// A fixed code location, written in the error report as SSSS:OOOO.
struct code_address {
    std::uint16_t segment;
    std::uint16_t offset;
};

namespace failure_address {
inline constexpr code_address read_return_open{0x1A2F, 0x0034};
inline constexpr code_address read_return_read{0x1A2F, 0x0052};
inline constexpr code_address read_return_close{0x1A2F, 0x0061};
inline constexpr code_address write_return_open{0x1A2F, 0x00C6};
inline constexpr code_address write_return_write{0x1A2F, 0x00E4};
inline constexpr code_address write_return_close{0x1A2F, 0x00F3};
inline constexpr code_address write_control_open{0x1A2F, 0x0158};
inline constexpr code_address write_control_write{0x1A2F, 0x0176};
inline constexpr code_address write_control_close{0x1A2F, 0x0185};
inline constexpr code_address set_graphics_mode{0x1A2F, 0x0210};
// Fails only on a screen file that has been shortened under the run.
inline constexpr code_address show_figure{0x1A2F, 0x0234};
}  // namespace failure_address

// The messages that a failing file operation reports (docs/errors.md says
// which error gives which).
namespace failure_message {
inline constexpr const char* path_not_found = "Path not found";
inline constexpr const char* too_many_files = "Too many files";
inline constexpr const char* file_not_found = "File not found";
inline constexpr const char* permission_denied = "Permission denied";
inline constexpr const char* access_error = "Path/File access error";
inline constexpr const char* disk_full = "Disk full";
}  // namespace failure_message

struct failure_site {
    const char* operation;
    code_address address;
};

// In the order of the run.
inline constexpr failure_site failure_sites[] = {
    {"open RETURN.DTA to read it", failure_address::read_return_open},
    {"read RETURN.DTA", failure_address::read_return_read},
    {"close RETURN.DTA after reading", failure_address::read_return_close},
    {"open RETURN.DTA to rewrite it (alarm path)", failure_address::write_return_open},
    {"write RETURN.DTA", failure_address::write_return_write},
    {"close RETURN.DTA after writing", failure_address::write_return_close},
    {"open CONTROL.DTA", failure_address::write_control_open},
    {"write CONTROL.DTA", failure_address::write_control_write},
    {"close CONTROL.DTA", failure_address::write_control_close},
    {"set the 320 × 200 graphics mode", failure_address::set_graphics_mode},
    {"show the drawn figure on a screen file shortened under the run",
     failure_address::show_figure},
};
