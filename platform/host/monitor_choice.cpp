/*
 * Converts between the display numbers people use, from 1, and indexes into the names list, from
 * 0. Choosing and describing agree only if that list is already sorted by numbered_before.
 */
#include "platform/host/monitor_choice.h"

#include <algorithm>
#include <cstdlib>

bool numbered_before(const display_place& a, const display_place& b) {
    if (a.primary != b.primary) return a.primary;
    if (a.x != b.x) return a.x < b.x;
    return a.y < b.y;
}

std::optional<int> pick_display(std::string_view wanted, const display_names& names) {
    if (!wanted.empty() &&
        std::all_of(wanted.begin(), wanted.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Past the count of displays whatever its length.
        const std::string_view digits =
            wanted.substr(std::min(wanted.find_first_not_of('0'), wanted.size()));
        // Zeros alone leave no digits, so "0" names no display, while "02" gives index 1. The
        // four-digit limit keeps atoi within int.
        if (digits.empty() || digits.size() > 4) {
            return std::nullopt;
        }
        const int number = std::atoi(std::string(digits).c_str());
        if (number > static_cast<int>(names.size())) {
            return std::nullopt;
        }
        return number - 1;
    }
    // An all-digit choice never gets here, so an output named "2" can't be picked by name. Matches
    // are exact, and the first display wins.
    for (std::size_t display = 0; display < names.size(); ++display) {
        const auto& of_display = names[display];
        if (std::find(of_display.begin(), of_display.end(), wanted) != of_display.end()) {
            return static_cast<int>(display);
        }
    }
    return std::nullopt;
}

std::string describe_displays(const display_names& names) {
    std::string text;
    for (std::size_t display = 0; display < names.size(); ++display) {
        text += (display == 0 ? "" : ", ") + std::to_string(display + 1);
        std::string known;
        for (const std::string& name : names[display]) {
            known += (known.empty() ? "" : ", ") + name;
        }
        // A display without names shows its number alone: "1, 2 (HEADLESS-2)".
        if (!known.empty()) {
            text += " (" + known + ")";
        }
    }
    return text.empty() ? "none" : text;
}
