// shapegen-render: the figure that a SHAPEGEN run with a given seed or start
// time leaves on the screen, drawn in memory without a display.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "figures/figures.h"
#include "platform/display.h"
#include "tools/command_line.h"
#include "tools/png.h"
#include "tools/tool_values.h"

namespace {

// Draws SHAPEGEN figures into the in-memory screen and turns what lies there into text lines, a
// digest, raw palette indexes or a PNG. parse_options fills an options record and settles which
// combinations may go together, and main then picks the contact sheet, a range of seeds or a
// single figure from it. The three paths share one screen: rendering a seed replaces its pixels
// and palette, and the digest, the PNG conversion and the raw output read them back through
// screen_pixels() and screen_palette(). A picture must therefore be used before the next seed is
// rendered.
constexpr int sheet_columns = 4;
// Rows times columns, here 12, must not be less than figure_count: write_sheet sizes its buffer
// from these two and would copy a thirteenth cell below the sheet's last row.
constexpr int sheet_rows = 3;
// Width of the grey gutter between the sheet's pictures, in screen pixels.
constexpr int sheet_gutter = 4;
// The one value fills red, green and blue alike, which is what makes the gutter grey.
constexpr std::uint8_t sheet_gutter_level = 85;

// The limits quoted here (86400 for seeds, 16 for the scale) stand again in the messages of
// parse_options, so a change to one has to be carried to the other by hand.
constexpr std::string_view usage =
    "Usage: shapegen-render (--seed N | --time HH:MM:SS[.CC]) [-o FILE.png] [--scale N] [--raw]\n"
    "  or:  shapegen-render (--seed N | --time HH:MM:SS[.CC] | --seeds A-B) [--digest]\n"
    "  or:  shapegen-render --sheet OUT.png [--scale N]\n"
    "  or:  shapegen-render -h | --help | --version\n"
    "\n"
    "Draws, without a display, the figure that a SHAPEGEN run leaves on the screen,\n"
    "and prints one line: seed N figure K draw_name.\n"
    "\n"
    "Options:\n"
    "  --seed N          the run's seed, 0 to 86400 (the start time in whole seconds)\n"
    "  --time HH:MM:SS[.CC]\n"
    "                    a start time of day; it becomes the seed as in a run\n"
    "                    (rounded to whole seconds, ties to even)\n"
    "  -o FILE.png       write the figure as a 320 x 200 PNG in the default palette;\n"
    "                    -o - writes it to standard output\n"
    "  --scale N         enlarge the PNG N times (1 to 16), with pixels 1.2 times as\n"
    "                    tall as wide, as on a 4:3 monitor\n"
    "  --raw             write the 64000 palette indexes (row by row, 320 to a row)\n"
    "                    to standard output\n"
    "  --seeds A-B       draw every seed from A to B (0 to 86400), one line a seed\n"
    "  --digest          end each line with the picture's digest: 16 hex digits of\n"
    "                    the FNV-1a 64-bit hash of the 64000 palette indexes and the\n"
    "                    768 bytes of the palette\n"
    "  --sheet OUT.png   write a 4 x 3 contact sheet of figures 1 to 12, each drawn\n"
    "                    with the smallest seed that gives it; - is standard output\n"
    "  -h, --help        shows this help (on Windows, /? too)\n"
    "  --version         shows the version\n"
    "Options take their value as --opt VALUE or --opt=VALUE; a long option may be\n"
    "shortened to a unique prefix; -- ends the options.\n"
    "\n"
    "When the picture or the raw indexes go to standard output, the line goes to\n"
    "standard error. Binary output is never written to a terminal.\n"
    "\n"
    "Exit status:\n"
    "  0  drawn and written\n"
    "  1  an output could not be written, standard output and error included\n"
    "  2  a bad command line, or binary output that would go to a terminal\n";

const tool_identity render_tool{"shapegen-render", "", usage};

// The command line as parse_options leaves it. An empty path means that the option was not given,
// which works because an empty file name is refused while parsing.
struct options {
    // Set by --seed and by --time alike, so later code need not know which was used.
    std::optional<std::int32_t> seed;
    std::optional<seed_range> seeds;
    bool digest = false;
    std::string png_path;
    std::string sheet_path;
    // Zero is kept apart from 1 because they draw differently: without --scale a figure is 320 x
    // 200 with square pixels, while --scale 1 makes the pixels 1.2 times as tall, giving 320 x
    // 240.
    int scale = 0;  // 0: not given
    bool raw = false;
};

// The options, or the exit status when the command line ends the program.
std::optional<int> parse_options(int argc, char** argv, options& result) {
    // The option callbacks write into result while the command line is parsed, so result may be
    // partly filled when a status is returned. The caller must then stop and not use it.
    CLI::App app;
    // Refuses an empty value such as -o "", which the tests below would otherwise take for an
    // option that was not given.
    const auto file_name = [](const std::string& text) { return !text.empty(); };
    app.add_option_function<std::string>(
           "--seed", [&result](const std::string& text) { result.seed = parse_seed(text); })
        ->check(accepted_by(parse_seed, "a whole number from 0 to 86400"));
    // Rounding explains why seeds run to 86400 and not 86399: 23:59:59.99 rounds up to 86400. Ties
    // go to the even second, so 00:00:01.50 and 00:00:02.50 both give seed 2.
    app.add_option_function<std::string>(
           "--time",
           [&result](const std::string& text) { result.seed = parse_time_of_day_seed(text); })
        ->check(accepted_by(parse_time_of_day_seed,
                            "a time of day HH:MM:SS or HH:MM:SS.CC "
                            "(00:00:00 to 23:59:59.99)"));
    app.add_option("-o", result.png_path)->check(accepted_by(file_name, "a file name"));
    app.add_option("--sheet", result.sheet_path)->check(accepted_by(file_name, "a file name"));
    // The result of parse_scale is dereferenced without a test here. That rests on the check,
    // which runs before this function and refuses text that parse_scale does not accept.
    app.add_option_function<std::string>(
           "--scale", [&result](const std::string& text) { result.scale = *parse_scale(text); })
        ->check(accepted_by(parse_scale, "a whole number from 1 to 16"));
    // Without disable_flag_override the parser would also take a value, as in --raw=false.
    app.add_flag("--raw", result.raw)->disable_flag_override();
    app.add_option_function<std::string>(
           "--seeds", [&result](const std::string& text) { result.seeds = parse_seed_range(text); })
        ->check(accepted_by(parse_seed_range,
                            "a range of seeds A-B (from 0 to 86400, A no larger than B)"));
    app.add_flag("--digest", result.digest)->disable_flag_override();
    if (const auto status = parse_command_line(app, render_tool, tool_arguments(argc, argv))) {
        return status;
    }

    // Counts appearances on the command line, so --seed 5 --time 00:00:05 is refused although both
    // name the same seed.
    const bool seed_given = app.count("--seed") + app.count("--time") > 0;
    if (app.count("--seed") + app.count("--time") > 1) {
        return usage_error(render_tool, "give one --seed or --time, not several");
    }
    // True for whatever has to do with picture output. A scale that was given is at least 1, so
    // comparing it with 0 is enough.
    const bool picture_given = result.raw || !result.png_path.empty() || result.scale != 0;
    // The order of these tests decides which message is shown. --sheet comes first because it is
    // complete without a seed and may take --scale without -o. For the rest, a clash is named
    // before something missing: --digest --scale 2 is told that the two do not go together, not
    // that a seed is needed.
    if (!result.sheet_path.empty()) {
        if (seed_given || result.seeds || result.digest || result.raw || !result.png_path.empty()) {
            return usage_error(render_tool, "--sheet takes no --seed, --time, --seeds, --digest, -o or --raw");
        }
    } else if (result.seeds && seed_given) {
        return usage_error(render_tool, "give --seeds or one --seed or --time, not both");
    } else if (result.digest && picture_given) {
        return usage_error(render_tool, "--digest takes no -o, --scale or --raw");
    } else if (result.seeds && picture_given) {
        return usage_error(render_tool, "--seeds takes no -o, --scale or --raw");
    } else if (!seed_given && !result.seeds) {
        return usage_error(render_tool,
                           "give --seed N, --time HH:MM:SS[.CC], --seeds A-B or --sheet OUT.png");
    } else if (result.scale != 0 && result.png_path.empty()) {
        return usage_error(render_tool, "--scale enlarges a PNG: give -o FILE.png too");
    } else if (result.raw && names_standard_output(result.png_path)) {
        return usage_error(render_tool, "-o - and --raw both write to standard output");
    }
    // Settled before anything is drawn, so a refusal costs no rendering. At most one binary stream
    // can be meant here, because --raw together with -o - or --sheet was refused above; the
    // message can thus name the indexes or the PNG without doubt.
    const bool binary_to_standard_output = result.raw || names_standard_output(result.png_path) ||
                                           names_standard_output(result.sheet_path);
    if (binary_to_standard_output && standard_output_is_terminal()) {
        return report_error(
            render_tool,
            binary_to_terminal_message(result.raw ? "the raw palette indexes" : "a PNG"),
            exit_usage);
    }
    // In text mode Windows writes a byte of value 10 as the pair 13 10, which would spoil a PNG or
    // the raw indexes. The mode is switched before the first byte goes out.
    if (binary_to_standard_output) {
        use_binary_standard_output();
    }
    return std::nullopt;
}

// A PNG to its file, or to standard output for "-".
int write_png(const std::string& path, int width, int height, const std::uint8_t* rgb) {
    std::string error;
    const bool written = names_standard_output(path)
                             ? write_rgb_png_to_standard_output(width, height, rgb, error)
                             : write_rgb_png(path, width, height, rgb, error);
    return written ? exit_done : report_error(render_tool, error, exit_failed);
}

int write_sheet(const options& chosen) {
    // A scale of 0 stands for enlargement 1 here, while tall_pixels still remembers whether
    // --scale was given.
    const int scale = chosen.scale == 0 ? 1 : chosen.scale;
    const bool tall_pixels = chosen.scale != 0;
    std::int32_t first_seed[figure_count] = {};
    // A separate flag is needed because 0 is itself a valid seed, so a zero in first_seed cannot
    // mean "not found yet".
    bool seen[figure_count] = {};
    int found = 0;
    // Seeds are tried in rising order, so the first one that gives a number is the smallest. The
    // search ends early once each figure has its seed. Figure numbers start at 1, hence the index
    // number - 1.
    for (std::int32_t seed = 0; seed <= largest_seed && found < figure_count; ++seed) {
        const int number = figure_number_of_seed(seed);
        if (!seen[number - 1]) {
            seen[number - 1] = true;
            first_seed[number - 1] = seed;
            ++found;
        }
    }
    if (found < figure_count) {
        return report_error(render_tool, "some figure number is given by no seed", exit_failed);
    }

    std::string lines;
    int cell_width = 0;
    int cell_height = 0;
    std::basic_string<std::uint8_t> sheet;
    int sheet_width = 0;
    int sheet_height = 0;
    const int gutter = sheet_gutter * scale;
    for (int number = 1; number <= figure_count; ++number) {
        const std::int32_t seed = first_seed[number - 1];
        // Overwrites the shared screen, so the cell has to be converted to RGB before the loop
        // moves on to the next figure.
        render_figure_of_seed(seed);
        const auto cell = screen_to_rgb(screen_pixels(), screen_palette(), scale, tall_pixels,
                                        cell_width, cell_height);
        // The size of a cell is known only after the first conversion, so the sheet is made then.
        // Without --scale a cell is 320 x 200, and the sheet is 4 * 320 + 3 * 4 = 1292 wide and 3
        // * 200 + 2 * 4 = 608 high. At --scale 16 it is 20672 x 11648, whose 722362368 bytes still
        // fit the int product.
        if (sheet.empty()) {
            sheet_width = sheet_columns * cell_width + (sheet_columns - 1) * gutter;
            sheet_height = sheet_rows * cell_height + (sheet_rows - 1) * gutter;
            sheet.assign(static_cast<std::size_t>(sheet_width * sheet_height * 3),
                         sheet_gutter_level);
        }
        // Places the cells from left to right, then down. Figure 6 at scale 1 without tall pixels
        // has index 5, so it goes to column 1 and row 1: left = 324 and top = 204.
        const int left = ((number - 1) % sheet_columns) * (cell_width + gutter);
        const int top = ((number - 1) / sheet_columns) * (cell_height + gutter);
        // Copies row by row because a row of the sheet is wider than a row of the cell; at three
        // bytes a pixel, the byte offset is the pixel position times 3.
        for (int y = 0; y < cell_height; ++y) {
            std::memcpy(&sheet[static_cast<std::size_t>(((top + y) * sheet_width + left) * 3)],
                        &cell[static_cast<std::size_t>(y * cell_width * 3)],
                        static_cast<std::size_t>(cell_width * 3));
        }
        lines += "seed " + std::to_string(seed) + " figure " + std::to_string(number) + " " +
                 figure_generators[number - 1].name + "\n";
    }
    // The lines were held back until now, so a sheet that cannot be written prints none of them.
    if (const int status = write_png(chosen.sheet_path, sheet_width, sheet_height, sheet.data());
        status != exit_done) {
        return status;
    }
    // The lines make way for a sheet written to standard output.
    std::fputs(lines.c_str(), names_standard_output(chosen.sheet_path) ? stderr : stdout);
    return exit_done;
}

// FNV-1a, 64 bits, over the palette indexes and then the palette.
std::uint64_t screen_digest() {
    // The hash must stay unsigned: its product is meant to wrap modulo 2 to the 64th, while signed
    // overflow would be undefined. The exclusive or comes before the multiplication, which tells
    // FNV-1a from FNV-1.
    std::uint64_t hash = 14695981039346656037ULL;
    const auto add = [&hash](const std::uint8_t* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            hash = (hash ^ bytes[i]) * 1099511628211ULL;
        }
    };
    add(screen_pixels(), screen_pixel_count);
    add(screen_palette(), palette_entry_count * 3);
    return hash;
}

// Draws the seed's figure and gives its line, with the digest when asked.
std::string draw_figure_line(std::int32_t seed, bool with_digest) {
    // Rendering comes first because screen_digest reads whatever is on the screen at that moment.
    // The picture stays there afterwards, and write_figure relies on that.
    const int number = render_figure_of_seed(seed);
    std::string line = "seed " + std::to_string(seed) + " figure " + std::to_string(number) + " " +
                       figure_generators[number - 1].name;
    if (with_digest) {
        // Sixteen hex digits and the closing zero byte. The format pads with leading zeros, so a
        // small hash keeps the same width. The cast matches %llx on platforms where the 64-bit
        // type is unsigned long.
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llx",
                      static_cast<unsigned long long>(screen_digest()));
        line += " ";
        line += digits;
    }
    return line + "\n";
}

// Needs chosen.seeds to be set, which main tests before calling.
int write_seed_lines(const options& chosen) {
    std::string lines;
    for (std::int32_t seed = chosen.seeds->first; seed <= chosen.seeds->last; ++seed) {
        lines += draw_figure_line(seed, chosen.digest);
        // Gathers lines into blocks of about 64 KiB to keep the number of writes low over as many
        // as 86401 seeds. The test for the last seed sends out the remainder, which would
        // otherwise be lost.
        if (lines.size() >= 64 * 1024 || seed == chosen.seeds->last) {
            std::fputs(lines.c_str(), stdout);
            lines.clear();
        }
    }
    return exit_done;
}

// Needs chosen.seed to be set: parse_options lets a command line without --sheet and --seeds
// through only if it gives a seed or a time.
int write_figure(const options& chosen) {
    const std::int32_t seed = *chosen.seed;
    // Also draws the figure that the PNG and the raw output below take from the screen, so it must
    // come before them. The line itself is printed last, after both outputs have succeeded.
    const std::string line = draw_figure_line(seed, chosen.digest);
    if (!chosen.png_path.empty()) {
        int width = 0;
        int height = 0;
        const int scale = chosen.scale == 0 ? 1 : chosen.scale;
        const auto rgb = screen_to_rgb(screen_pixels(), screen_palette(), scale, chosen.scale != 0,
                                       width, height);
        if (const int status = write_png(chosen.png_path, width, height, rgb.data());
            status != exit_done) {
            return status;
        }
    }
    // Not an alternative to the PNG: -o FILE.png --raw writes the file and then sends the indexes
    // to standard output.
    if (chosen.raw) {
        if (!write_standard_output(screen_pixels(), screen_pixel_count)) {
            return report_error(render_tool,
                                std::string("writing to standard output: ") + std::strerror(errno),
                                exit_failed);
        }
    }
    // Standard output holds the picture or the indexes when either goes there.
    const bool binary_on_standard_output = chosen.raw || names_standard_output(chosen.png_path);
    std::fputs(line.c_str(), binary_on_standard_output ? stderr : stdout);
    return exit_done;
}

}  // namespace

int main(int argc, char** argv) {
    start_tool_streams();
    options chosen;
    if (const auto status = parse_options(argc, argv, chosen)) {
        return finish_output(render_tool, *status);
    }
    // parse_options has made sure that exactly one of the three was asked for, and write_figure
    // takes what is left.
    const int status = !chosen.sheet_path.empty() ? write_sheet(chosen)
                       : chosen.seeds                ? write_seed_lines(chosen)
                                                     : write_figure(chosen);
    return finish_output(render_tool, status);
}
