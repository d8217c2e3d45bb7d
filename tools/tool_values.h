// The values that the tools' command lines take, as plain functions: each
// returns the value for an accepted text and nothing for any other.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

inline constexpr std::int32_t largest_seed = 86400;
inline constexpr int largest_scale = 16;
inline constexpr int largest_window_side = 8192;

// A run's seed: a whole number from 0 to 86400 in decimal digits only.
std::optional<std::int32_t> parse_seed(std::string_view text);

// Seeds from first to last, both included.
struct seed_range {
    std::int32_t first;
    std::int32_t last;
};

// A range of seeds, FIRST-LAST, each as parse_seed takes it and FIRST no
// larger than LAST; a single seed N is the range N-N.
std::optional<seed_range> parse_seed_range(std::string_view text);

// A start time of day, HH:MM:SS or HH:MM:SS.CC (hours one or two digits,
// minutes, seconds and hundredths exactly two), as the seed a run started then
// gets: the clock's reading in seconds, rounded to whole seconds, ties to even.
std::optional<std::int32_t> parse_time_of_day_seed(std::string_view text);

// A PNG's enlargement: a whole number from 1 to 16.
std::optional<int> parse_scale(std::string_view text);

// A window's size in pixels, WIDTHxHEIGHT: two whole numbers from 1 to 8192
// joined by a lower-case x.
struct window_size {
    int width;
    int height;
};
std::optional<window_size> parse_window_size(std::string_view text);

// A screen file's video mode by name: "text" (3) or "graphics" (19).
std::optional<std::uint32_t> parse_video_mode_name(std::string_view text);
