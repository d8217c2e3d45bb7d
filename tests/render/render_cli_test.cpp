// shapegen-render through the real binary: the seed and time forms, the PNG,
// raw and sheet outputs, and its command-line conventions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "figures/figures.h"
#include "platform/display.h"
#include "support/conventions.h"
#include "support/process.h"
#include "support/stream_faults.h"
#include "tools/png.h"

namespace {

// Builds the line expected from a run for this seed. It draws the figure in this process to learn
// its number, so a call also replaces what screen_pixels() shows; a test that compares pixels must
// draw its own seed after calling this.
std::string line_for(std::int32_t seed) {
    // Figure numbers start at 1, so the table of generators is indexed with number - 1.
    const int number = render_figure_of_seed(seed);
    return "seed " + std::to_string(seed) + " figure " + std::to_string(number) + " " +
           figure_generators[number - 1].name + "\n";
}

// Runs the real binary with these arguments. Tests that name an output file pass a temporary
// directory, so that a relative name such as figure.png lands there.
run_result render(const std::vector<std::string>& arguments,
                  const std::filesystem::path& directory = {}) {
    run_options options;
    options.arguments = arguments;
    options.directory = directory;
    return run_program(shapegen_render_binary(), options);
}

// Width and height from a PNG's header chunk.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& bytes) {
    // Reads four bytes, highest first, as PNG stores its numbers: 00 00 01 40 gives 1 * 256 + 64 =
    // 320. at() throws when the output is too short, which fails the test instead of reading past
    // the end.
    const auto big_endian = [&bytes](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            // The cast matters where char is signed: the byte C8 of a height of 200 would
            // otherwise be extended to FFFFFFC8 and overwrite the higher bytes.
            value = value << 8 | static_cast<std::uint8_t>(bytes.at(at + i));
        }
        return value;
    };
    // These are EXPECTs because the ASSERT macros need a function that returns void. After a
    // mismatch the function still goes on to read the size.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    // The header chunk follows the 8-byte signature with a 4-byte length and its 4-byte type,
    // which puts the width at offset 16 and the height at 20.
    return {big_endian(16), big_endian(20)};
}

// The same line must come out whether the seed is given directly or derived from a time, with
// nothing on standard error.
TEST(RenderCommand, SeedsAndTimesGiveTheRunsFigure) {
    struct good_case {
        std::vector<std::string> arguments;
        std::int32_t seed;
    };
    // A time becomes seconds since midnight, rounded: 10:31:07 is 36000 + 1860 + 7 = 37867, and
    // 23:59:59.99 is 86399.99, which rounds up to 86400. 12:00:01.50 is the tie 43201.5, and its
    // even neighbour is 43202. Each case needs two arguments, since the failure messages print the
    // second.
    const good_case cases[] = {
        {{"--seed", "0"}, 0},
        {{"--seed", "1"}, 1},
        {{"--seed", "86400"}, 86400},
        {{"--seed", "37867"}, 37867},
        {{"--time", "23:59:59.99"}, 86400},
        {{"--time", "23:59:59.49"}, 86399},
        {{"--time", "12:00:00.50"}, 43200},  // the tie goes to even
        {{"--time", "12:00:01.50"}, 43202},
        {{"--time", "10:31:07"}, 37867},
        {{"--time", "0:00:00"}, 0},
        {{"--time", "00:00:00.49"}, 0},
    };
    for (const auto& c : cases) {
        const run_result result = render(c.arguments);
        EXPECT_EQ(result.exit_status, 0) << c.arguments[1];
        EXPECT_EQ(result.standard_output, line_for(c.seed)) << c.arguments[1];
        EXPECT_EQ(result.standard_error, "") << c.arguments[1];
    }
}

// The command-line conventions: the forms of options and values, "--", "-"
// for standard output, and what each refusal or failure prints and returns.
TEST(RenderCommand, CommandLineConventions) {
    const std::string png_signature("\x89PNG\r\n\x1a\n", 8);
    using enum convention_ending;
    // Each case gives the arguments, the ending, then text for standard output and for standard
    // error; a final true puts standard output on a terminal. Some texts are only part of what is
    // printed, such as the PNG signature or "seed 86400 figure ", so they cannot be compared as
    // whole outputs.
    const convention_case cases[] = {
        // Accepted forms.
        {{"--seed=37867"}, done, line_for(37867), ""},
        {{"--time=10:31:07"}, done, line_for(37867), ""},
        {{"--seed", "5", "--"}, done, line_for(5), ""},
        {{"--seed", "37867", "-o", "-"}, done, png_signature, line_for(37867)},
        {{"--seed", "37867", "-o-", "--scale=2"}, done, png_signature, line_for(37867)},
        {{"--seed", "1", "--help"}, done, "Usage: shapegen-render", ""},
        {{"--sheet", "-"}, done, png_signature, "seed 0 figure 10 draw_twin_bars\n"},
        {{"--seeds", "0-2"}, done, line_for(0) + line_for(1) + line_for(2), ""},
        {{"--seeds=37867"}, done, line_for(37867), ""},
        {{"--seeds", "86400-86400", "--digest"}, done, "seed 86400 figure ", ""},
        // Usage errors.
        {{}, usage, "", "give --seed N"},
        {{"--seed"}, usage, "", "--seed needs a value"},
        {{"--seed="}, usage, "", "--seed needs a value"},
        {{"--seed", "-1"}, usage, "", "'-1' is not a whole number from 0 to 86400"},
        {{"--seed", "86401"}, usage, "", "'86401'"},
        {{"--seed=86401"}, usage, "", "'86401'"},
        {{"--seed", "12a"}, usage, "", "'12a'"},
        {{"--seed", ""}, usage, "", "'' is not"},
        {{"--seed", "1e3"}, usage, "", "'1e3'"},
        {{"--seed", "1", "--seed", "2"}, usage, "", "--seed is given more than once"},
        {{"--seed", "1", "--time", "00:00:01"}, usage, "", "one --seed or --time"},
        {{"--time", "24:00:00"}, usage, "", "'24:00:00' is not a time of day"},
        {{"--time", "12:60:00"}, usage, "", "'12:60:00'"},
        {{"--time", "12:00:60"}, usage, "", "'12:00:60'"},
        {{"--time", "12:00"}, usage, "", "'12:00'"},
        {{"--time", "12:00:00.5"}, usage, "", "'12:00:00.5'"},
        {{"--time", "12:00:00.100"}, usage, "", "'12:00:00.100'"},
        {{"--time", "123:00:00"}, usage, "", "'123:00:00'"},
        {{"--time", "12:00:00 "}, usage, "", "'12:00:00 '"},
        {{"--time", "noon"}, usage, "", "'noon'"},
        {{"--seeds-of", "1"}, usage, "", "unknown option '--seeds-of'"},
        {{"--seed", "1", "extra"}, usage, "", "unexpected argument 'extra'"},
        {{"--seed", "1", "--", "extra"}, usage, "", "unexpected argument 'extra'"},
        {{"--", "--seed", "1"}, usage, "", "unexpected argument '--seed'"},
        {{"--seed", "1", "-o"}, usage, "", "-o needs a value"},
        {{"--seed", "1", "-o", ""}, usage, "", "'' is not a file name"},
        {{"--seed", "1", "--raw=1"}, usage, "", "--raw takes no value"},
        {{"--seed", "1", "--scale", "2"}, usage, "", "give -o FILE.png too"},
        {{"--seed", "1", "-o", "x.png", "--scale", "0"}, usage, "", "'0' is not a whole number"},
        {{"--seed", "1", "-o", "x.png", "--scale", "17"}, usage, "", "'17'"},
        {{"--seed", "1", "-o", "-", "--raw"}, usage, "", "both write to standard output"},
        {{"--sheet"}, usage, "", "--sheet needs a value"},
        {{"--sheet", "x.png", "--seed", "1"}, usage, "", "--sheet takes no"},
        {{"--sheet", "x.png", "--raw"}, usage, "", "--sheet takes no"},
        {{"--sheet", "x.png", "--digest"}, usage, "", "--sheet takes no"},
        {{"--seeds", "3-2"}, usage, "", "'3-2' is not a range of seeds"},
        {{"--seeds", "0-86401"}, usage, "", "'0-86401'"},
        {{"--seeds", "-5"}, usage, "", "'-5'"},
        {{"--seeds", "1-"}, usage, "", "'1-'"},
        {{"--seeds", "1-2-3"}, usage, "", "'1-2-3'"},
        {{"--seeds", "0-1", "--seed", "1"}, usage, "", "give --seeds or one --seed"},
        {{"--seeds", "0-1", "-o", "x.png"}, usage, "", "--seeds takes no -o"},
        {{"--seeds", "0-1", "--raw"}, usage, "", "--seeds takes no -o"},
        {{"--seed", "1", "--digest", "--raw"}, usage, "", "--digest takes no -o"},
        {{"--digest"}, usage, "", "--seeds A-B"},
        // Binary output is never written to a terminal.
        {{"--seed", "1", "--raw"}, refused, "", "redirect standard output", true},
        {{"--seed", "1", "-o", "-"}, refused, "", "redirect standard output", true},
        {{"--sheet", "-"}, refused, "", "redirect standard output", true},
        {{"--seed", "1"}, done, "", "", true},
        // Failures to write.
        {{"--seed", "0", "-o", "/nonexistent/figure.png"}, failed, "", "/nonexistent/figure.png"},
        {{"--sheet", "/nonexistent/sheet.png"}, failed, "", "/nonexistent/sheet.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(convention_case_name("shapegen-render", c));
        // A new directory for each case keeps files from an earlier run out of the emptiness check
        // below.
        const temp_dir directory;
        // Declared outside the if so that the terminal stays open until the run has ended. Cases
        // that do not ask for one leave it empty.
        std::optional<output_terminal> terminal;
        run_options options;
        options.arguments = c.arguments;
        options.directory = directory.path();
        if (c.output_on_terminal) options.in_child = terminal.emplace().in_child();
        const run_result result = run_program(shapegen_render_binary(), options);

        expect_convention_ending("shapegen-render", c, result);
        // A successful run is not held to the check below. A usage error, refusal or failure must
        // leave no file behind: "-o x.png --scale 0" may not create x.png before the scale is
        // rejected.
        if (c.ends == done) continue;
        EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
    }
}

TEST(RenderCommand, HelpDescribesTheOptions) {
    const run_result result = render({"--help"});
    EXPECT_EQ(result.exit_status, 0);
    // Besides option names the list holds phrases, and the exit status entry spans a line break,
    // so changing the layout of that part of the help fails the test as well.
    for (const char* option :
         {"--seed", "--time", "-o", "--scale", "--raw", "--sheet", "--help", "--version", "-o -",
          "--opt=VALUE", "-- ends the options", "Exit status:\n  0  drawn",
          "  1  an output could not", "  2  a bad command"}) {
        EXPECT_NE(result.standard_output.find(option), std::string::npos) << option;
    }
}

// The manual page names the options that the help names, and no others,
// and documents the same exit statuses.
TEST(RenderCommand, ManualPageAgreesWithTheHelp) {
    // The help comes from the binary itself, so an option added to the help but not to the manual
    // page is caught without a list to maintain here.
    const run_result help = render({"--help"});
    expect_manual_page_agrees_with_help("shapegen-render", help.standard_output);
}

TEST(RenderCommand, BashCompletionOffersOptionsAndFileNames) {
    const temp_dir directory;
    // The only file in the directory, so completing a file name from "fr" or "f" has exactly one
    // answer. Its content plays no part.
    write_file(directory / "frame.png", "");
    struct completion_case {
        std::vector<std::string> words;
        std::vector<std::string> offered;
    };
    // The last word is the one being completed. "=" stands as a word of its own because bash
    // splits --sheet=f there. After --seed or --seeds a number is due, so nothing may be offered,
    // not even frame.png.
    const completion_case cases[] = {
        {{"shapegen-render", "--s"}, {"--seed", "--seeds", "--scale", "--sheet"}},
        {{"shapegen-render", "--seed", "1", "-"},
         {"--seed", "--time", "--seeds", "--digest", "-o", "--scale", "--raw", "--sheet", "--help",
          "--version"}},
        {{"shapegen-render", "--seed", "1", "-o", "fr"}, {"frame.png"}},
        {{"shapegen-render", "--sheet", "=", "f"}, {"frame.png"}},
        {{"shapegen-render", "--seed", ""}, {}},
        {{"shapegen-render", "--seeds", ""}, {}},
    };
    for (const auto& c : cases) {
        std::string name;
        // The brackets make an empty last word visible in a failure message, as in
        // [shapegen-render][--seed][].
        for (const auto& word : c.words) name += "[" + word + "]";
        EXPECT_EQ(bash_completions("shapegen-render", c.words, directory.path()), c.offered)
            << name;
    }
}

// With --raw, standard output must hold the pixel bytes and nothing else, so that it can be piped
// or saved as it is.
TEST(RenderCommand, RawWritesTheFramebufferAndMovesTheLineToStandardError) {
    for (const std::int32_t seed : {0, 3, 28, 86400}) {
        const run_result result = render({"--seed", std::to_string(seed), "--raw"});
        EXPECT_EQ(result.exit_status, 0) << seed;
        EXPECT_EQ(result.standard_error, line_for(seed)) << seed;
        // One byte for each pixel: 320 * 200 = 64000.
        ASSERT_EQ(result.standard_output.size(), 64000U) << seed;
        // Draws the seed in this process as the reference. line_for() has just done so too, but
        // the comparison should not hang on that side effect.
        render_figure_of_seed(seed);
        // The length is passed explicitly because colour index 0 is a zero byte, which would end a
        // C string at the first background pixel.
        EXPECT_EQ(result.standard_output,
                  std::string(reinterpret_cast<const char*>(screen_pixels()), 64000))
            << seed;
    }
}

// A range draws each seed as a run of its own would, and each digest is the
// FNV-1a hash of that run's palette indexes and palette.
TEST(RenderCommand, SeedRangesGiveEachSeedsFigureAndDigest) {
    // Works out the digest independently of the binary. It draws the seed itself first, so it does
    // not matter what was on the screen before.
    const auto digest_of = [](std::int32_t seed) {
        render_figure_of_seed(seed);
        std::string bytes(reinterpret_cast<const char*>(screen_pixels()), 64000);
        // The palette is 256 entries of 3 bytes, 768 in all. Hashing it too lets a change of
        // colours alone alter the digest.
        bytes.append(reinterpret_cast<const char*>(screen_palette()), 768);
        std::uint64_t hash = 14695981039346656037ULL;
        for (const char byte : bytes) {
            // FNV-1a mixes in the byte before it multiplies; the other order is a different hash.
            // The product is meant to wrap at 64 bits, which unsigned arithmetic defines. The cast
            // keeps a byte above 127 from being sign-extended into the upper bits.
            hash = (hash ^ static_cast<std::uint8_t>(byte)) * 1099511628211ULL;
        }
        // Sixteen hexadecimal digits and the terminating zero. The format pads with zeros, so a
        // small hash keeps its full width.
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
        return std::string(digits);
    };
    struct range_case {
        std::string range;
        std::int32_t first;
        std::int32_t last;
    };
    // The ranges cover both ends of the day and the seeds around noon (43200). "28" without a dash
    // is a range of one seed.
    const range_case cases[] = {{"0-40", 0, 40}, {"43190-43210", 43190, 43210},
                                {"86390-86400", 86390, 86400}, {"28", 28, 28}};
    for (const auto& c : cases) {
        std::string expected;
        // Both ends belong to the range, so "0-40" gives 41 lines, in rising order of seed.
        for (std::int32_t seed = c.first; seed <= c.last; ++seed) {
            std::string line = line_for(seed);
            line.pop_back();  // the line feed, which the digest goes before
            line += ' ';
            line += digest_of(seed);
            line += '\n';
            expected += line;
        }
        const run_result result = render({"--seeds", c.range, "--digest"});
        EXPECT_EQ(result.exit_status, 0) << c.range;
        EXPECT_EQ(result.standard_output, expected) << c.range;
        EXPECT_EQ(result.standard_error, "") << c.range;
        const run_result single = render({"--seed", std::to_string(c.last), "--digest"});
        // The last "seed " starts the last line of the expected text, so a run for that seed alone
        // must print exactly the line that ended the range. State carried over from one seed to
        // the next would show up here.
        EXPECT_EQ(single.standard_output, expected.substr(expected.rfind("seed "))) << c.range;
    }
}

TEST(RenderCommand, PngSizes) {
    struct size_case {
        std::vector<std::string> extra;
        std::uint32_t width, height;
    };
    // Without --scale the picture keeps the screen's 320 x 200. With it, rows are also stretched
    // by 1.2 to make the pixels tall: scale 3 gives 320 * 3 = 960 by 200 * 3 * 1.2 = 720. --raw
    // may join a PNG that goes to a file, since only the raw bytes then need standard output.
    const size_case cases[] = {
        {{}, 320, 200},
        {{"--scale", "1"}, 320, 240},
        {{"--scale", "2"}, 640, 480},
        {{"--scale", "3", "--raw"}, 960, 720},
    };
    const temp_dir directory;
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--time", "12:00:00.50", "-o", "figure.png"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        // Without this, a run that wrote nothing could pass on the previous case's picture. In the
        // first round there is no file yet, and remove() then just returns false.
        std::filesystem::remove(directory / "figure.png");
        const run_result result = render(arguments, directory.path());
        EXPECT_EQ(result.exit_status, 0) << c.width;
        const auto [width, height] = png_size(read_file(directory / "figure.png"));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

// Calls the conversion directly, without the binary, and compares its RGB bytes with the screen it
// was made from.
TEST(RenderCommand, PictureUsesTheDefaultPaletteAndTallPixels) {
    render_figure_of_seed(0);  // twin bars: colour 1 from row 0 down
    int width = 0;
    int height = 0;
    const auto plain = screen_to_rgb(screen_pixels(), screen_palette(), 1, false, width, height);
    ASSERT_EQ(width, 320);
    ASSERT_EQ(height, 200);
    for (int i = 0; i < 64000; ++i) {
        const std::uint8_t index = screen_pixels()[i];
        // Guards the colour test below, which treats an index other than 1 as black. ASSERT stops
        // at the first wrong pixel instead of reporting up to 64000 of them.
        ASSERT_TRUE(index == 0 || index == 1);
        const std::uint8_t expected_blue = index == 1 ? 170 : 0;
        ASSERT_EQ(plain[static_cast<std::size_t>(i * 3)], 0);
        ASSERT_EQ(plain[static_cast<std::size_t>(i * 3 + 1)], 0);
        ASSERT_EQ(plain[static_cast<std::size_t>(i * 3 + 2)], expected_blue);
    }
    // Scaled by 2 with tall pixels: each screen row becomes 2.4 rows on
    // average, every picture row shows one screen row, and each column two.
    const auto tall = screen_to_rgb(screen_pixels(), screen_palette(), 2, true, width, height);
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 480);
    for (int y = 0; y < height; ++y) {
        // Integer division picks the screen row: picture rows 0 to 2 show row 0, rows 3 and 4 show
        // row 1, and the last, 479, gives 95800 / 480 = 199. Rows therefore come out two or three
        // high, and none is blended with its neighbour.
        const int source_y = y * 200 / 480;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t index = screen_pixels()[source_y * 320 + x / 2];
            // The + 2 selects the blue byte, the only one that differs between colours 0 and 1
            // here.
            ASSERT_EQ(tall[static_cast<std::size_t>((y * width + x) * 3 + 2)], index == 1 ? 170 : 0)
                << x << ", " << y;
        }
    }
}

TEST(RenderCommand, SheetShowsTheSmallestSeedOfEachFigure) {
    std::int32_t smallest[figure_count];
    bool seen[figure_count] = {};
    // Seeds are tried in rising order, so the first one that gives a figure is its smallest. 86400
    // is included because a time just before midnight rounds up to it.
    for (std::int32_t seed = 0; seed <= 86400; ++seed) {
        const int number = figure_number_of_seed(seed);
        if (!seen[number - 1]) {
            seen[number - 1] = true;
            smallest[number - 1] = seed;
        }
    }
    std::string expected_lines;
    for (int number = 1; number <= figure_count; ++number) {
        // Checked before smallest is read, as that array is not initialised and holds a value only
        // for figures that were seen.
        ASSERT_TRUE(seen[number - 1]) << number;
        // The lines follow the order of figure numbers, not of seeds.
        expected_lines += line_for(smallest[number - 1]);
    }

    const temp_dir directory;
    const run_result result = render({"--sheet", "sheet.png"}, directory.path());
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, expected_lines);
    // Four pictures across and three down, with 4-pixel gutters between.
    const auto [width, height] = png_size(read_file(directory / "sheet.png"));
    // Gutters lie between pictures and not around the edge: 1280 + 12 = 1292 wide, and below 600 +
    // 8 = 608 high.
    EXPECT_EQ(width, 4U * 320 + 3 * 4);
    EXPECT_EQ(height, 3U * 200 + 2 * 4);
}

// One thing a run is asked to write, and the stream it goes to. Some arguments appear twice
// because such a run writes to both streams, and each must be tested for failure.
struct asked_output {
    const char* name;
    std::vector<std::string> arguments;
    int descriptor;  // where what was asked for goes
};

TEST(RenderCommand, WhatCannotBeWrittenFailsTheRun) {
    const asked_output outputs[] = {
        {"the line", {"--seed", "4"}, STDOUT_FILENO},
        {"the raw indexes", {"--seed", "4", "--raw"}, STDOUT_FILENO},
        {"the PNG", {"--seed", "4", "-o", "-"}, STDOUT_FILENO},
        {"the line beside the PNG", {"--seed", "4", "-o", "-"}, STDERR_FILENO},
        {"the line beside a PNG file", {"--seed", "4", "-o", "figure.png"}, STDOUT_FILENO},
        {"the sheet's lines", {"--sheet", "sheet.png"}, STDOUT_FILENO},
    };
    // Each output is tried with each fault, and only the stream that carries it is broken; the
    // other still works.
    for (const auto& output : outputs) {
        for (const auto& fault : stream_fault_cases()) {
            SCOPED_TRACE(
                std::string(output.name) + ", " +
                (output.descriptor == STDOUT_FILENO ? "standard output " : "standard error ") +
                fault.name);
            temp_dir directory;
            run_options options;
            options.arguments = output.arguments;
            options.directory = directory.path();
            options.in_child = with_stream_fault(output.descriptor, fault.fault);
            const run_result result = run_program(shapegen_render_binary(), options);
            // A failed write must end in exit status 1. A run killed by a signal could not report
            // what went wrong.
            EXPECT_EQ(result.signal, 0) << "ended by signal " << result.signal;
            EXPECT_EQ(result.exit_status, 1);
            // When standard error is the broken stream, the message has nowhere to go, so only the
            // exit status can be checked.
            if (output.descriptor == STDOUT_FILENO) {
                // rfind() with position 0 can match only at the very start, which makes this a
                // "starts with" test. For --raw and "-o -", whose figure line belongs on standard
                // error, it also means that the line may not come before the error message.
                EXPECT_EQ(result.standard_error.rfind("shapegen-render: ", 0), 0U)
                    << result.standard_error;
            }
        }
    }
}

}  // namespace
