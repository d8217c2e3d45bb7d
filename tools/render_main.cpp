// shapegen-render: the figure that a SHAPEGEN run with a given seed or start
// time leaves on the screen, drawn in memory without a display.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "figures/figures.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/numbers.h"
#include "tools/png.h"

namespace {

constexpr std::int32_t largest_seed = 86400;
constexpr int largest_scale = 16;
constexpr int sheet_columns = 4;
constexpr int sheet_rows = 3;
// Width of the grey gutter between the sheet's pictures, in screen pixels.
constexpr int sheet_gutter = 4;
constexpr std::uint8_t sheet_gutter_level = 85;

constexpr const char* usage =
    "Usage: shapegen-render (--seed N | --time HH:MM:SS[.CC]) [-o FILE.png] [--scale N] [--raw]\n"
    "       shapegen-render --sheet OUT.png [--scale N]\n"
    "\n"
    "Draws, without a display, the figure that a SHAPEGEN run leaves on the screen,\n"
    "and prints one line: seed N figure K draw_name.\n"
    "\n"
    "  --seed N          the run's seed, 0 to 86400 (the start time in whole seconds)\n"
    "  --time HH:MM:SS[.CC]\n"
    "                    a start time of day; it becomes the seed as in a run\n"
    "                    (rounded to whole seconds, ties to even)\n"
    "  -o FILE.png       write the figure as a 320 x 200 PNG in the default palette\n"
    "  --scale N         enlarge the PNG N times (1 to 16), with pixels 1.2 times as\n"
    "                    tall as wide, as on a 4:3 monitor\n"
    "  --raw             write the 64000 palette indexes (row by row, 320 to a row)\n"
    "                    to standard output; the line then goes to standard error\n"
    "  --sheet OUT.png   write a 4 x 3 contact sheet of figures 1 to 12, each drawn\n"
    "                    with the smallest seed that gives it\n"
    "  --help            show this help\n";

struct options {
    std::optional<std::int32_t> seed;
    std::string png_path;
    std::string sheet_path;
    int scale = 0;  // 0: not given
    bool raw = false;
    bool help = false;
};

struct usage_error {
    std::string message;
};

// A whole number written in decimal digits only, within [low, high].
std::optional<long> parse_number(std::string_view text, long low, long high) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
    }
    long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value < low || value > high) return std::nullopt;
    return value;
}

// HH:MM:SS or HH:MM:SS.CC; hours take one or two digits, minutes, seconds and
// hundredths exactly two. The seed follows as in a run: the clock's reading in
// seconds, rounded to whole seconds, ties to even.
std::optional<std::int32_t> seed_from_time(std::string_view text) {
    const auto two_digit = [](std::string_view part, long high) -> std::optional<long> {
        if (part.size() != 2) return std::nullopt;
        return parse_number(part, 0, high);
    };
    const std::size_t first_colon = text.find(':');
    if (first_colon == std::string_view::npos || first_colon == 0 || first_colon > 2) {
        return std::nullopt;
    }
    const auto hours = parse_number(text.substr(0, first_colon), 0, 23);
    text.remove_prefix(first_colon + 1);
    if (text.size() < 5 || text[2] != ':') return std::nullopt;
    const auto minutes = two_digit(text.substr(0, 2), 59);
    const auto seconds = two_digit(text.substr(3, 2), 59);
    text.remove_prefix(5);
    std::optional<long> hundredths = 0;
    if (!text.empty()) {
        if (text[0] != '.') return std::nullopt;
        hundredths = two_digit(text.substr(1), 99);
    }
    if (!hours || !minutes || !seconds || !hundredths) return std::nullopt;
    const float reading =
        clock_seconds_at(static_cast<int>(*hours), static_cast<int>(*minutes),
                         static_cast<int>(*seconds), static_cast<int>(*hundredths));
    return round_to_long(static_cast<double>(reading));
}

options parse_options(int argc, char** argv) {
    options result;
    bool seed_given = false;
    for (int index = 1; index < argc; ++index) {
        const std::string_view option = argv[index];
        const auto value = [&]() -> std::string_view {
            if (index + 1 >= argc) {
                throw usage_error{std::string(option) + " needs a value"};
            }
            return argv[++index];
        };
        if (option == "--help" || option == "-h") {
            result.help = true;
        } else if (option == "--seed" || option == "--time") {
            if (seed_given) throw usage_error{"give one --seed or --time, not several"};
            seed_given = true;
            const std::string_view text = value();
            if (option == "--seed") {
                const auto seed = parse_number(text, 0, largest_seed);
                if (!seed) {
                    throw usage_error{"--seed takes a whole number from 0 to 86400, not '" +
                                      std::string(text) + "'"};
                }
                result.seed = static_cast<std::int32_t>(*seed);
            } else {
                result.seed = seed_from_time(text);
                if (!result.seed) {
                    throw usage_error{
                        "--time takes a time of day HH:MM:SS or HH:MM:SS.CC "
                        "(00:00:00 to 23:59:59.99), not '" +
                        std::string(text) + "'"};
                }
            }
        } else if (option == "-o") {
            result.png_path = value();
            if (result.png_path.empty()) throw usage_error{"-o needs a file name"};
        } else if (option == "--sheet") {
            result.sheet_path = value();
            if (result.sheet_path.empty()) throw usage_error{"--sheet needs a file name"};
        } else if (option == "--scale") {
            const std::string_view text = value();
            const auto scale = parse_number(text, 1, largest_scale);
            if (!scale) {
                throw usage_error{"--scale takes a whole number from 1 to 16, not '" +
                                  std::string(text) + "'"};
            }
            result.scale = static_cast<int>(*scale);
        } else if (option == "--raw") {
            result.raw = true;
        } else {
            throw usage_error{"unknown option '" + std::string(option) + "'"};
        }
    }
    if (result.help) return result;
    if (!result.sheet_path.empty()) {
        if (seed_given || result.raw || !result.png_path.empty()) {
            throw usage_error{"--sheet takes no --seed, --time, -o or --raw"};
        }
    } else if (!seed_given) {
        throw usage_error{"give --seed N, --time HH:MM:SS[.CC] or --sheet OUT.png"};
    } else if (result.scale != 0 && result.png_path.empty()) {
        throw usage_error{"--scale enlarges a PNG: give -o FILE.png too"};
    }
    return result;
}

// The figure number a seed gives, without drawing.
int figure_number_of(std::int32_t seed) {
    set_random_state(initial_random_state);
    seed_random(static_cast<double>(seed));
    return draw_figure_number();
}

bool write_all(int descriptor, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(descriptor, bytes, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

int write_sheet(const options& chosen) {
    const int scale = chosen.scale == 0 ? 1 : chosen.scale;
    const bool tall_pixels = chosen.scale != 0;
    std::int32_t first_seed[figure_count] = {};
    bool seen[figure_count] = {};
    int found = 0;
    for (std::int32_t seed = 0; seed <= largest_seed && found < figure_count; ++seed) {
        const int number = figure_number_of(seed);
        if (!seen[number - 1]) {
            seen[number - 1] = true;
            first_seed[number - 1] = seed;
            ++found;
        }
    }
    if (found < figure_count) {
        std::fputs("shapegen-render: some figure number is given by no seed\n", stderr);
        return 1;
    }

    int cell_width = 0;
    int cell_height = 0;
    std::basic_string<std::uint8_t> sheet;
    int sheet_width = 0;
    int sheet_height = 0;
    const int gutter = sheet_gutter * scale;
    for (int number = 1; number <= figure_count; ++number) {
        const std::int32_t seed = first_seed[number - 1];
        render_figure_of_seed(seed);
        const auto cell = screen_to_rgb(screen_pixels(), screen_palette(), scale, tall_pixels,
                                        cell_width, cell_height);
        if (sheet.empty()) {
            sheet_width = sheet_columns * cell_width + (sheet_columns - 1) * gutter;
            sheet_height = sheet_rows * cell_height + (sheet_rows - 1) * gutter;
            sheet.assign(static_cast<std::size_t>(sheet_width * sheet_height * 3),
                         sheet_gutter_level);
        }
        const int left = ((number - 1) % sheet_columns) * (cell_width + gutter);
        const int top = ((number - 1) / sheet_columns) * (cell_height + gutter);
        for (int y = 0; y < cell_height; ++y) {
            std::memcpy(&sheet[static_cast<std::size_t>(((top + y) * sheet_width + left) * 3)],
                        &cell[static_cast<std::size_t>(y * cell_width * 3)],
                        static_cast<std::size_t>(cell_width * 3));
        }
        std::printf("seed %d figure %d %s\n", static_cast<int>(seed), number,
                    figure_generators[number - 1].name);
    }
    std::string error;
    if (!write_rgb_png(chosen.sheet_path, sheet_width, sheet_height, sheet.data(), error)) {
        std::fprintf(stderr, "shapegen-render: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int write_figure(const options& chosen) {
    const std::int32_t seed = *chosen.seed;
    const int number = render_figure_of_seed(seed);
    const std::string line = "seed " + std::to_string(seed) + " figure " + std::to_string(number) +
                             " " + figure_generators[number - 1].name + "\n";
    if (!chosen.png_path.empty()) {
        int width = 0;
        int height = 0;
        const int scale = chosen.scale == 0 ? 1 : chosen.scale;
        const auto rgb = screen_to_rgb(screen_pixels(), screen_palette(), scale, chosen.scale != 0,
                                       width, height);
        std::string error;
        if (!write_rgb_png(chosen.png_path, width, height, rgb.data(), error)) {
            std::fprintf(stderr, "shapegen-render: %s\n", error.c_str());
            return 1;
        }
    }
    if (chosen.raw) {
        if (!write_all(STDOUT_FILENO, screen_pixels(), screen_pixel_count)) {
            std::fprintf(stderr, "shapegen-render: writing to standard output: %s\n",
                         std::strerror(errno));
            return 1;
        }
        std::fputs(line.c_str(), stderr);
    } else {
        std::fputs(line.c_str(), stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    options chosen;
    try {
        chosen = parse_options(argc, argv);
    } catch (const usage_error& error) {
        std::fprintf(stderr, "shapegen-render: %s\nTry 'shapegen-render --help'.\n",
                     error.message.c_str());
        return 2;
    }
    if (chosen.help) {
        std::fputs(usage, stdout);
        return 0;
    }
    const int status = chosen.sheet_path.empty() ? write_figure(chosen) : write_sheet(chosen);
    if (std::fflush(stdout) != 0) {
        std::perror("shapegen-render: standard output");
        return 1;
    }
    return status;
}
