// Which monitor SHAPEGEN's window covers on Windows: SHAPEGEN_MONITOR names
// it by number (1 the first) or by the device name that Windows gives it
// (\\.\DISPLAY1). The primary monitor comes first, then the others in the
// order Windows lists them.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct monitor_area {
    std::wstring name;  // GetMonitorInfoW's szDevice
    long left = 0;
    long top = 0;
    long right = 0;
    long bottom = 0;
};

// The monitors that make up the desktop now, the primary first.
std::vector<monitor_area> desktop_monitors();

// The monitor (from 0) that wanted names: a number from 1 to the count, or a
// device name, whose letters may differ in case. Nothing when there is no
// such monitor.
std::optional<std::size_t> pick_monitor(const std::wstring& wanted,
                                        const std::vector<monitor_area>& monitors);

// The desktop's monitor that wanted names, the primary one when wanted is
// empty. Nothing when there is none, with the reason in message: "the
// desktop has no monitor", or "no display "2"; the displays are 1
// (\\.\DISPLAY1)".
std::optional<monitor_area> find_monitor(const std::wstring& wanted, std::string& message);

// The monitors as a message lists them: "1 (\\.\DISPLAY1), 2 (\\.\DISPLAY2)",
// in UTF-8.
std::string describe_monitors(const std::vector<monitor_area>& monitors);

// A wide string in UTF-8.
std::string to_utf8(const std::wstring& text);
