// The tools' command-line values: every parser on the same input, each result
// checked against the rule it follows, worked out here a second way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "tools/tool_values.h"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return false;
    }
    return true;
}

// The number a digit string stands for, or -1 when it has too many digits to
// be in range anyway.
long digits_value(std::string_view text) {
    if (text.size() > 9) return -1;
    long value = 0;
    for (const char ch : text) value = value * 10 + (ch - '0');
    return value;
}

// A whole number from low to high, in decimal digits only: accepted exactly
// then, and printed back as the same number.
template <typename Value>
void check_number(std::string_view text, std::optional<Value> parsed, long low, long high) {
    const long value = all_digits(text) ? digits_value(text) : -1;
    const bool in_range = value >= low && value <= high;
    check(parsed.has_value() == in_range);
    if (!parsed) return;
    check(static_cast<long>(*parsed) == value);
    std::string_view significant = text;
    while (significant.size() > 1 && significant[0] == '0') significant.remove_prefix(1);
    check(std::to_string(*parsed) == significant);
}

// H:MM:SS or HH:MM:SS with an optional .CC, in range, as hundredths of a
// second since midnight; nothing for any other text.
std::optional<long> time_in_hundredths(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon != 1 && colon != 2) return std::nullopt;
    const std::string_view hours = text.substr(0, colon);
    const std::string_view rest = text.substr(colon + 1);
    if (rest.size() != 5 && rest.size() != 8) return std::nullopt;
    const std::string_view minutes = rest.substr(0, 2);
    const std::string_view seconds = rest.substr(3, 2);
    const std::string_view hundredths = rest.size() == 8 ? rest.substr(6, 2) : "00";
    if (rest[2] != ':' || (rest.size() == 8 && rest[5] != '.')) return std::nullopt;
    for (const std::string_view part : {hours, minutes, seconds, hundredths}) {
        if (!all_digits(part)) return std::nullopt;
    }
    if (digits_value(hours) > 23 || digits_value(minutes) > 59 || digits_value(seconds) > 59) {
        return std::nullopt;
    }
    return ((digits_value(hours) * 60 + digits_value(minutes)) * 60 + digits_value(seconds)) * 100 +
           digits_value(hundredths);
}

// The seed of a start time: whole seconds, a half second going to the even one.
std::int32_t seed_of(long hundredths) {
    const long seconds = hundredths / 100;
    const long fraction = hundredths % 100;
    const bool up = fraction > 50 || (fraction == 50 && seconds % 2 == 1);
    return static_cast<std::int32_t>(seconds + (up ? 1 : 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    check_number(text, parse_seed(text), 0, largest_seed);
    check_number(text, parse_scale(text), 1, largest_scale);

    const std::optional<std::int32_t> time_seed = parse_time_of_day_seed(text);
    const std::optional<long> hundredths = time_in_hundredths(text);
    check(time_seed.has_value() == hundredths.has_value());
    if (time_seed) {
        check(*time_seed >= 0 && *time_seed <= largest_seed);
        check(*time_seed == seed_of(*hundredths));
    }

    // A window size: a number from 1 to 8192 on either side of the first x.
    const std::optional<window_size> window = parse_window_size(text);
    const std::size_t x = text.find('x');
    const auto side = [](std::string_view part) {
        return all_digits(part) && digits_value(part) >= 1 &&
               digits_value(part) <= largest_window_side;
    };
    check(window.has_value() ==
          (x != std::string_view::npos && side(text.substr(0, x)) && side(text.substr(x + 1))));
    if (window) {
        check(window->width == digits_value(text.substr(0, x)));
        check(window->height == digits_value(text.substr(x + 1)));
    }

    const std::optional<std::uint32_t> mode = parse_video_mode_name(text);
    check(mode.has_value() == (text == "text" || text == "graphics"));
    if (mode) check(*mode == (text == "text" ? 3U : 19U));
    return 0;
}
