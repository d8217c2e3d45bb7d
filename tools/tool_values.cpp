/*
 * Turns command-line texts into checked values, with nothing returned unless the whole text fits.
 * The numeric parsers cut the text at its separators and hand each piece to parse_number, which
 * judges digits and range, so an empty or malformed piece fails there and the caller passes the
 * failure on. No state is kept between calls.
 */
#include "tools/tool_values.h"

#include <charconv>

#include "platform/clock.h"
#include "platform/numbers.h"
#include "platform/host/screen_file.h"

namespace {

// A whole number written in decimal digits only, within [low, high].
std::optional<long> parse_number(std::string_view text, long low, long high) {
    // Nine digits at most, leading zeros included, fit even a 32-bit long, so the conversion below
    // cannot overflow and its result needs no check.
    if (text.empty() || text.size() > 9) return std::nullopt;
    // from_chars alone would take a leading minus and would stop quietly at the x of "12x", giving
    // 12.
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
    }
    long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value < low || value > high) return std::nullopt;
    return value;
}

std::optional<long> two_digits(std::string_view text, long high) {
    if (text.size() != 2) return std::nullopt;
    return parse_number(text, 0, high);
}

}  // namespace

std::optional<std::int32_t> parse_seed(std::string_view text) {
    const auto seed = parse_number(text, 0, largest_seed);
    if (!seed) return std::nullopt;
    return static_cast<std::int32_t>(*seed);
}

std::optional<seed_range> parse_seed_range(std::string_view text) {
    const std::size_t dash = text.find('-');
    // Without a dash, substr takes the whole text. In "1-2-3" the second piece is "2-3", refused
    // for its dash.
    const auto first = parse_seed(text.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : parse_seed(text.substr(dash + 1));
    if (!first || !last || *first > *last) return std::nullopt;
    return seed_range{*first, *last};
}

std::optional<std::int32_t> parse_time_of_day_seed(std::string_view text) {
    const std::size_t first_colon = text.find(':');
    if (first_colon == std::string_view::npos || first_colon == 0 || first_colon > 2) {
        return std::nullopt;
    }
    const auto hours = parse_number(text.substr(0, first_colon), 0, 23);
    text.remove_prefix(first_colon + 1);
    // The length check comes first: it keeps text[2] and the cuts below inside the text.
    if (text.size() < 5 || text[2] != ':') return std::nullopt;
    const auto minutes = two_digits(text.substr(0, 2), 59);
    const auto seconds = two_digits(text.substr(3, 2), 59);
    text.remove_prefix(5);
    // Starts as a valid 0, so a time without a fraction passes the check below; a lone "." leaves
    // an empty piece and fails.
    std::optional<long> hundredths = 0;
    if (!text.empty()) {
        if (text[0] != '.') return std::nullopt;
        hundredths = two_digits(text.substr(1), 99);
    }
    if (!hours || !minutes || !seconds || !hundredths) return std::nullopt;
    const float reading =
        clock_seconds_at(static_cast<int>(*hours), static_cast<int>(*minutes),
                         static_cast<int>(*seconds), static_cast<int>(*hundredths));
    // 23:59:59.99 rounds up to 86400, still within largest_seed.
    return round_to_long(static_cast<double>(reading));
}

std::optional<int> parse_scale(std::string_view text) {
    const auto scale = parse_number(text, 1, largest_scale);
    if (!scale) return std::nullopt;
    return static_cast<int>(*scale);
}

std::optional<window_size> parse_window_size(std::string_view text) {
    // Cut at the first x, so "640x480x2" fails on its second piece, "480x2".
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const auto width = parse_number(text.substr(0, x), 1, largest_window_side);
    const auto height = parse_number(text.substr(x + 1), 1, largest_window_side);
    if (!width || !height) return std::nullopt;
    return window_size{static_cast<int>(*width), static_cast<int>(*height)};
}

std::optional<std::uint32_t> parse_video_mode_name(std::string_view text) {
    if (text == "text") return text_video_mode;
    if (text == "graphics") return graphics_video_mode;
    return std::nullopt;
}
