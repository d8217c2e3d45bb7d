/*
 * Lists the desktop's monitors and turns a user's choice of one into its area in desktop
 * coordinates. find_monitor asks Windows for a fresh list through desktop_monitors, lets
 * pick_monitor match the wanted text against it, and on a miss builds its message with
 * describe_monitors. Numbers shown to the user are list positions plus one, so the order that
 * desktop_monitors sets is what gives them their meaning. No list is kept between calls.
 */
#include "platform/host/windows/monitors.h"

#include <windows.h>

#include "platform/host/windows/desktop_libraries.h"

#include <algorithm>

namespace {

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto& found = *reinterpret_cast<std::vector<std::pair<bool, monitor_area>>*>(data);
    MONITORINFOEXW info{};
    // GetMonitorInfoW tells the longer structure, the one with szDevice, from the plain one by
    // this size, so it must be set before the call.
    info.cbSize = sizeof info;
    if (user32().GetMonitorInfoW(monitor, &info) != 0) {
        monitor_area area;
        area.name = info.szDevice;
        area.left = info.rcMonitor.left;
        area.top = info.rcMonitor.top;
        area.right = info.rcMonitor.right;
        area.bottom = info.rcMonitor.bottom;
        found.emplace_back((info.dwFlags & MONITORINFOF_PRIMARY) != 0, area);
    }
    // TRUE keeps the enumeration going; a monitor whose details cannot be read is left out and the
    // next one is still asked for.
    return TRUE;
}

}  // namespace

std::vector<monitor_area> desktop_monitors() {
    if (!has_window_libraries()) {
        return {};  // no desktop to ask
    }
    std::vector<std::pair<bool, monitor_area>> found;
    // The callback runs before this call returns, so handing it the address of a local is sound.
    user32().EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&found));
    // Stable, so that the others keep their order: A, B (primary), C becomes B, A, C.
    std::stable_partition(found.begin(), found.end(),
                          [](const std::pair<bool, monitor_area>& one) { return one.first; });
    std::vector<monitor_area> monitors;
    monitors.reserve(found.size());
    for (auto& one : found) {
        monitors.push_back(std::move(one.second));
    }
    return monitors;
}

std::optional<std::size_t> pick_monitor(const std::wstring& wanted,
                                        const std::vector<monitor_area>& monitors) {
    // all_of is true for an empty range, so an empty name has to be kept out of the number branch.
    if (!wanted.empty() && std::all_of(wanted.begin(), wanted.end(),
                                       [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
        // Past the count of monitors whatever its length.
        const std::size_t first_digit = std::min(wanted.find_first_not_of(L'0'), wanted.size());
        // Leading zeros do not count: "0002" becomes "2" and gives index 1, while "0" becomes
        // empty and is refused.
        const std::wstring digits = wanted.substr(first_digit);
        // Four digits keep the number at 9999 or less, so the sum below cannot overflow; a first
        // digit other than zero keeps number - 1 from wrapping.
        if (digits.empty() || digits.size() > 4) {
            return std::nullopt;
        }
        std::size_t number = 0;
        for (const wchar_t digit : digits) {
            number = number * 10 + static_cast<std::size_t>(digit - L'0');
        }
        if (number > monitors.size()) {
            return std::nullopt;
        }
        return number - 1;
    }
    for (std::size_t index = 0; index < monitors.size(); ++index) {
        const std::wstring& name = monitors[index].name;
        // The comparison is by code unit with case ignored (TRUE), independent of the user's
        // locale.
        if (name.size() == wanted.size() &&
            CompareStringOrdinal(name.c_str(), static_cast<int>(name.size()), wanted.c_str(),
                                 static_cast<int>(wanted.size()), TRUE) == CSTR_EQUAL) {
            return index;
        }
    }
    return std::nullopt;
}

std::optional<monitor_area> find_monitor(const std::wstring& wanted, std::string& message) {
    const std::vector<monitor_area> monitors = desktop_monitors();
    if (wanted.empty()) {
        if (monitors.empty()) {
            message = "the desktop has no monitor";
            return std::nullopt;
        }
        // The primary monitor, as desktop_monitors puts it in front.
        return monitors.front();
    }
    const std::optional<std::size_t> index = pick_monitor(wanted, monitors);
    if (!index) {
        message = "no display \"";
        message += to_utf8(wanted);
        message += "\"; the displays are ";
        message += describe_monitors(monitors);
        return std::nullopt;
    }
    return monitors[*index];
}

std::string describe_monitors(const std::vector<monitor_area>& monitors) {
    std::string text;
    for (std::size_t index = 0; index < monitors.size(); ++index) {
        if (index > 0) {
            text += ", ";
        }
        text += std::to_string(index + 1);
        if (!monitors[index].name.empty()) {
            text += " (";
            text += to_utf8(monitors[index].name);
            text += ')';
        }
    }
    // Each monitor adds at least its number, so the text is empty only for an empty list.
    if (text.empty()) {
        text = "none";
    }
    return text;
}

std::string to_utf8(const std::wstring& text) {
    // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    const int wide_length = static_cast<int>(text.size());
    // The first call only measures. With the length given explicitly no terminator is counted, so
    // the string gets exactly the converted bytes.
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), wide_length, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return {};
    }
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), wide_length, bytes.data(), length, nullptr,
                        nullptr);
    return bytes;
}
