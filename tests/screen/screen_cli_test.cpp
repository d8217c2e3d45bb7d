// shapegen-screen create and snapshot through the real binary, and its
// command-line conventions.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/picture_fit.h"
#include "platform/host/screen_file.h"
#include "support/conventions.h"
#include "support/png_reader.h"
#include "support/process.h"
#include "support/screen_helpers.h"
#include "support/stream_faults.h"
#include "tools/png.h"

namespace {

using namespace screen_test;

// Runs the tool with the test's temporary directory as its working directory, so tests can name
// files relatively and the error messages carry those short names. Both display variables are
// removed, so a run does not pick up the desktop the tests were started from. It only returns the
// result and checks nothing; tests that need more environment or a hook in the child fill in
// run_options themselves.
run_result screen_tool(const temp_dir& directory, std::vector<std::string> arguments,
                       double timeout_seconds = 30) {
    run_options options;
    options.arguments = std::move(arguments);
    options.timeout_seconds = timeout_seconds;
    options.directory = directory.path();
    options.unset_environment = {"DISPLAY", "WAYLAND_DISPLAY"};
    return run_program(shapegen_screen_binary(), options);
}

// The mask keeps the setuid, setgid and sticky bits along with the nine permission bits and drops
// the file type, so a comparison with 0600 also rules out those extra bits. The status starts out
// zeroed, so a file that is not there does not pass for one with mode 0600.
unsigned permissions_of(const std::filesystem::path& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// Compares the new file with the layout field by field, instead of with an image from
// screen_image, so the numbers in the test are themselves a statement of the format. Mode 3 is
// text and 19 is graphics.
TEST(ScreenCreate, MakesAPrivateFileOfTheDocumentedLayout) {
    struct create_case {
        const char* name;
        std::vector<std::string> options;
        std::uint32_t mode;
    };
    const create_case cases[] = {
        {"text by default", {}, 3},
        {"--mode text", {"--mode", "text"}, 3},
        {"--mode graphics", {"--mode", "graphics"}, 19},
        {"--mode=graphics before the file", {"--mode=graphics"}, 19},
    };
    for (const auto& c : cases) {
        // Each case needs its own directory: create without --force refuses a name that exists, so
        // a second case in the same place would fail.
        temp_dir directory;
        std::vector<std::string> arguments = {"create"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back("screen");
        const run_result result = screen_tool(directory, arguments);
        EXPECT_EQ(result.exit_status, 0) << c.name << ": " << result.standard_error;

        const std::string bytes = read_file(directory / "screen");
        EXPECT_EQ(permissions_of(directory / "screen"), 0600U) << c.name;
        EXPECT_EQ(bytes.size(), file_size) << c.name;
        if (bytes.size() != file_size) continue;  // the fields below lie inside the layout
        EXPECT_EQ(bytes.substr(0, 8), "SGSCREEN") << c.name;
        EXPECT_EQ(get_u32(bytes, 8), 1U) << c.name;
        EXPECT_EQ(get_u32(bytes, mode_offset), c.mode) << c.name;
        // The 16 bytes are the four of the counter and the twelve after it, checked in one
        // comparison.
        EXPECT_EQ(bytes.substr(counter_offset, 16), std::string(16, '\0'))
            << c.name << ": counter and the reserved bytes start at zero";
        EXPECT_EQ(pixels_of(bytes), std::string(64000, '\0')) << c.name;
        // Only a graphics screen starts with the default palette, 256 colours of three bytes, 768
        // in all. The tests of --force expect zeros in that place of a text screen.
        if (c.mode == 19) {
            EXPECT_EQ(bytes.substr(palette_offset, 768),
                      std::string(reinterpret_cast<const char*>(default_palette()), 768))
                << c.name;
            // Three bytes on from the palette's start skips colour 0. The length 3 has to be
            // given, because the literal begins with a zero byte and would otherwise make an empty
            // string.
            EXPECT_EQ(bytes.substr(palette_offset + 3, 3), std::string("\0\0\x2a", 3))
                << c.name << ": colour 1 is dark blue";
        }
    }
}

// Each case runs create twice on the same drawn file: first without --force, which must leave
// every byte alone, then with it, which must make a text screen whose counter goes on from the old
// one.
TEST(ScreenCreate, ReplacesOnlyWithForceAndKeepsCounting) {
    struct counter_case {
        const char* name;
        std::uint32_t before;
        std::uint32_t after;  // made odd from either parity, then even
    };
    // The counter goes to the next odd value above the old one and then one further. From 41 that
    // is 43, then 44; from 40 it is 41, then 42; from 0xFFFFFFFF the 32-bit sum wraps, giving 1,
    // then 2. The result is even and differs from the old value in each case.
    const counter_case counters[] = {
        {"odd, as writers that only increment leave it", 41, 44},
        {"even", 40, 42},
        {"about to wrap around", 0xFFFFFFFF, 2},
    };
    for (const auto& c : counters) {
        temp_dir directory;
        const std::string drawn = screen_image(19, pattern_pixels(), c.before);
        write_file(directory / "screen", drawn);
        // Wider permissions than create gives, so that the check for 0600 after the forced run
        // shows that replacing a screen file narrows them too.
        chmod((directory / "screen").c_str(), 0644);

        const run_result refused = screen_tool(directory, {"create", "screen"});
        EXPECT_EQ(refused.exit_status, 2) << c.name;
        EXPECT_NE(refused.standard_error.find("already exists"), std::string::npos)
            << c.name << ": " << refused.standard_error;
        EXPECT_EQ(read_file(directory / "screen"), drawn) << c.name << ": refused: left as it was";

        const run_result forced = screen_tool(directory, {"create", "screen", "--force"});
        EXPECT_EQ(forced.exit_status, 0) << c.name << ": " << forced.standard_error;
        const std::string bytes = read_file(directory / "screen");
        // The 768 palette bytes are overwritten with as many zeros, so the image keeps its length
        // and the pixels stay at their offset.
        EXPECT_EQ(bytes, screen_image(3, {}, c.after).replace(palette_offset, 768, 768, '\0'))
            << c.name << ": a text screen, and a watcher of the old file must redraw";
        EXPECT_EQ(permissions_of(directory / "screen"), 0600U) << c.name;
    }

    // A file that is not a screen file is made into one, and the counter
    // starts anew, as in a new file.
    temp_dir directory;
    // These twelve bytes are far shorter than a screen file, so the replacement has to bring the
    // file to its full length as well as change its contents.
    write_file(directory / "other", "not a screen");
    ASSERT_EQ(
        screen_tool(directory, {"create", "other", "--force", "--mode", "graphics"}).exit_status,
        0);
    EXPECT_EQ(read_file(directory / "other"), screen_image(19));
}

// Checks that --force refuses a name through which another file could be changed, or which is no
// regular file at all. Every case has the same two bystanders in its directory, "victim" and
// "shown", and both must keep their bytes.
TEST(ScreenCreate, ForceReplacesOnlyARegularFileWithOneLink) {
    using std::filesystem::path;
    struct refused_case {
        const char* name;
        // A plain function pointer is enough, as none of the lambdas captures anything. The links
        // name their targets relatively, and such a target is looked up in the link's own
        // directory, which is where the bystanders are.
        void (*make)(const path& screen);  // beside "victim" and "shown"
        const char* says;
    };
    const char* const not_regular = "; --force replaces only a regular file";
    const refused_case cases[] = {
        {"a link to a regular file",
         [](const path& screen) { std::filesystem::create_symlink("victim", screen); },
         "is a symbolic link"},
        {"a link to a screen file",
         [](const path& screen) { std::filesystem::create_symlink("shown", screen); },
         "is a symbolic link"},
        {"a dangling link",
         [](const path& screen) { std::filesystem::create_symlink("made-through-it", screen); },
         "is a symbolic link"},
        {"a directory", [](const path& screen) { make_file(screen, file_kind::directory); },
         "is a directory"},
        {"a FIFO", [](const path& screen) { make_file(screen, file_kind::fifo); }, "is a FIFO"},
        {"a socket", [](const path& screen) { make_file(screen, file_kind::socket); },
         "is a socket"},
        {"a second name of a file",
         [](const path& screen) {
             // After this call both names stand for one file with a link count of 2, so writing in
             // place through "screen" would change "victim" as well.
             std::filesystem::create_hard_link(screen.parent_path() / "victim", screen);
         },
         "has 2 links; --force replaces only a file with one link"},
    };
    const std::string victim = "the controller's own data";
    const std::string shown = screen_image(19, pattern_pixels(), 4);
    for (const auto& c : cases) {
        temp_dir directory;
        write_file(directory / "victim", victim);
        write_file(directory / "shown", shown);
        c.make(directory / "screen");
        const std::string says = c.says;
        // A text with a semicolon is already the whole message; any other gets the common ending.
        // So "is a FIFO" becomes "is a FIFO; --force replaces only a regular file", while "has 2
        // links; ..." is used as it stands.
        const std::string message = says.find(';') == std::string::npos ? says + not_regular : says;

        const run_result result = screen_tool(directory, {"create", "screen", "--force"});
        // Opening a FIFO can block until its other end is opened, so a tool that opened the file
        // before looking at its type could show up here as a timeout.
        EXPECT_FALSE(result.timed_out) << c.name;
        EXPECT_EQ(result.exit_status, 2) << c.name;
        EXPECT_EQ(result.standard_error, "shapegen-screen: screen: " + message + "\n") << c.name;
        EXPECT_EQ(read_file(directory / "victim"), victim) << c.name;
        EXPECT_EQ(read_file(directory / "shown"), shown) << c.name;
        // Creating a file through a dangling link makes the link's target, so the target's absence
        // shows that the link was not followed.
        EXPECT_FALSE(std::filesystem::exists(directory / "made-through-it")) << c.name;
    }
}

// The text screen that create makes, with the counter it is left at.
std::string made_text_screen(std::uint32_t counter = 0) {
    return screen_image(3, {}, counter).replace(palette_offset, 768, 768, '\0');
}

// Runs create where the file cannot get its storage, either on a filled tmpfs or under a limit on
// file sizes, and checks the message, the bytes left under the name and the list of names in the
// directory. One case succeeds: a whole screen file already has its storage, so it can be
// rewritten without new space.
TEST(ScreenCreate, StorageThatRunsOutLeavesTheOldFileAndNoTemporaryFile) {
    using std::filesystem::path;
    struct storage_case {
        const char* name;
        // A std::function, unlike the function pointer of the test above, because some of these
        // lambdas capture the expected bytes by reference. Those strings are declared before the
        // table and outlive it.
        std::function<void(const path&)> make_existing;  // null: no file yet
        bool force;
        bool file_size_limit;  // else a full file system
        int exit_status;
        const char* error;  // after "shapegen-screen: screen: "; empty: none
        std::string after;  // the file's bytes; empty: no file
    };
    const std::string other = "the controller's own data";
    const std::string whole = screen_image(19, pattern_pixels(), 4);
    // Where create fails, the expected bytes are the old ones, counter included: the sparse file
    // keeps its 4, and its unwritten parts read as zeros. Where the rewrite succeeds, the counter
    // goes from 4 to 5 and then to 6.
    const storage_case cases[] = {
        {"a new file on a full disk", nullptr, false, false, 1, "No space left on device", ""},
        {"--force over another file on a full disk",
         [&](const path& screen) { write_file(screen, other); }, true, false, 1,
         "No space left on device", other},
        {"--force over a screen file with unwritten pixels on a full disk",
         [](const path& screen) { make_sparse_screen(screen, 19, 4); }, true, false, 1,
         "No space left on device", screen_image(19, {}, 4)},
        {"--force over a whole screen file on a full disk: rewritten in place",
         [&](const path& screen) { write_file(screen, whole); }, true, false, 0, "",
         made_text_screen(6)},
        {"a new file under a file-size limit", nullptr, false, true, 1, "File too large", ""},
        {"--force over another file under a file-size limit",
         [&](const path& screen) { write_file(screen, other); }, true, true, 1, "File too large",
         other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        // Declared after the directory that holds its mount point, so it is destroyed before that
        // directory. Its 256k leave room for the existing file of a case, which has to be written
        // before the rest is filled.
        const small_filesystem storage(directory / "small", "size=256k");
        if (!storage.mounted()) {
            // The skip leaves the whole test, not just this case, as the other cases need the same
            // mount.
            GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
        }
        const path screen = storage / "screen";
        if (c.make_existing) {
            c.make_existing(screen);
        }
        run_options options;
        options.directory = storage / "";
        options.arguments = {"create", "screen"};
        if (c.force) {
            options.arguments.push_back("--force");
        }
        if (c.file_size_limit) {
            // The hook runs in the child, so the limit binds the tool and not the test process. At
            // 4096 bytes it is well below the 64800 of a screen file, while the short existing
            // file of the last case fits under it.
            options.in_child = [] {
                const rlimit limit{4096, 4096};
                setrlimit(RLIMIT_FSIZE, &limit);
            };
        } else {
            storage.fill();
        }
        const run_result result = run_program(shapegen_screen_binary(), options);
        // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which ends a process by default. The tool must
        // outlive it and report "File too large" with status 1.
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exit_status, c.exit_status) << result.standard_error;
        EXPECT_EQ(
            result.standard_error,
            *c.error == '\0' ? "" : std::string("shapegen-screen: screen: ") + c.error + "\n");
        EXPECT_EQ(std::filesystem::exists(screen), !c.after.empty());
        if (!c.after.empty()) {
            // Compared inside EXPECT_TRUE so that a mismatch prints the short text and not two
            // binary files of 64800 bytes.
            EXPECT_TRUE(read_file(screen) == c.after) << "the file is not as expected";
        }
        // The expected list depends on the case: a new file on a full disk leaves only "filler", a
        // new file under the size limit leaves nothing, and --force under the limit leaves only
        // "screen". Any further name would be a temporary file left behind.
        std::vector<std::string> expected_names = {"screen"};
        if (c.after.empty()) expected_names.clear();
        if (!c.file_size_limit) expected_names.insert(expected_names.begin(), "filler");
        EXPECT_EQ(names_in(storage / ""), expected_names) << "no temporary file is left";
    }
}

// The preloaded library sends SIGTERM to the tool from inside its own call to reserve, write or
// sync the file, so the signal comes at the same step in each run without any timing. Two things
// must then hold together: the tool ends by that signal, and the file under the final name is
// complete.
TEST(ScreenCreate, ASignalWhileAFileIsMadeLeavesNoTemporaryFile) {
    struct stop_case {
        const char* name;
        const char* existing;  // the file's bytes before; null: no file
        bool force;
        const char* moment;  // see preload/stop_create.c
    };
    const stop_case cases[] = {
        {"a new file, as its storage is reserved", nullptr, false, "reserve"},
        {"a new file, as it is written", nullptr, false, "write"},
        {"a new file, as it is synced", nullptr, false, "sync"},
        {"--force over another file, as it is written", "not a screen", true, "write"},
        {"--force over another file, as it is synced", "not a screen", true, "sync"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        if (c.existing != nullptr) {
            write_file(directory / "screen", c.existing);
        }
        run_options options;
        options.directory = directory.path();
        options.arguments = {"create", "screen"};
        if (c.force) {
            options.arguments.push_back("--force");
        }
        // The moment has to be spelled just as stop_at in the library compares it. With any other
        // word no signal would be sent, and the check for SIGTERM below would fail.
        options.environment = {{"LD_PRELOAD", STOP_CREATE_LIBRARY}, {"STOP_CREATE_AT", c.moment}};
        // Under AddressSanitizer the preload is loaded before the sanitizer's
        // runtime, which the runtime otherwise refuses.
        const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
        // Options already set for the run are kept and this one is added after a colon, the
        // separator: "detect_leaks=0" becomes "detect_leaks=0:verify_asan_link_order=0".
        options.environment["ASAN_OPTIONS"] =
            std::string(sanitizer_options != nullptr ? sanitizer_options : "") +
            ":verify_asan_link_order=0";
        const run_result result = run_program(shapegen_screen_binary(), options);
        // A tool that caught the signal and then exited with a status would not pass: the process
        // that waits for it must see death by SIGTERM.
        EXPECT_EQ(result.signal, SIGTERM) << "it ends by the signal: " << result.standard_error;
        EXPECT_EQ(names_in(directory.path()), std::vector<std::string>{"screen"})
            << "no temporary file is left";
        // The counter is 0 in every case, as neither a missing file nor "not a screen" has a
        // counter to go on from.
        EXPECT_TRUE(read_file(directory / "screen") == made_text_screen())
            << "the signal takes effect once the new file is in place";
    }
}

// One image serves all the cases, and only its mode and counter change between them. The text case
// therefore still has the drawn pixels and palette in the file, and its black picture shows that
// the mode decides and not the contents.
TEST(ScreenSnapshot, ShowsTheScreenThroughItsPaletteAndPrintsTheMode) {
    temp_dir directory;
    // Colour 7 and 200 get channels whose scaling rounds both ways.
    std::string image = screen_image(19);
    // A palette entry lies at its colour number times three, here 21. The channels 63, 31 and 1
    // cover the top of the range and rounding down: 31 * 255 / 63 is 125.48, which gives 125. In
    // colour 200 below, 20 gives 80.95, which rounds up to 81.
    image.replace(palette_offset + 7 * 3, 3, std::string("\x3f\x1f\x01", 3));
    image.replace(palette_offset + 200 * 3, 3, std::string("\x0a\x14\x1e", 3));
    std::string pixels(64000, '\x01');
    pixels[0] = 7;         // top left
    // Index 319 is the last pixel of the first row of 320. Its value is above 127, so it also
    // shows that pixels are taken as unsigned when they pick a colour.
    pixels[319] = '\xc8';  // top right: colour 200
    pixels[63999] = 0;     // bottom right
    image.replace(pixels_offset, 64000, pixels);

    struct snapshot_case {
        const char* name;
        std::uint32_t mode;
        std::uint32_t counter;
        const char* printed;
        bool black;
    };
    const snapshot_case cases[] = {
        {"graphics", 19, 0, "mode 19", false},
        {"text: all black", 3, 0, "mode 3", true},
        // Not a write in progress, after a short wait.
        {"graphics, counter left odd by a writer that only increments it", 19, 7, "mode 19", false},
    };
    for (const auto& c : cases) {
        put_u32(image, mode_offset, c.mode);
        put_u32(image, counter_offset, c.counter);
        write_file(directory / "screen", image);
        const run_result result = screen_tool(directory, {"snapshot", "screen", "out.png"});
        EXPECT_EQ(result.exit_status, 0) << c.name << ": " << result.standard_error;
        // An odd counter looks like a change in progress. Here no writer will ever make it even,
        // so the wait for one has to end by itself, and soon.
        EXPECT_LT(result.elapsed_seconds, 2.0) << c.name;
        EXPECT_NE(result.standard_output.find(c.printed), std::string::npos)
            << c.name << ": " << result.standard_output;
        EXPECT_EQ(read_file(directory / "screen"), image) << c.name << ": snapshot only reads";

        int width = 0;
        int height = 0;
        std::basic_string<std::uint8_t> rgb;
        std::string error;
        const bool read = read_rgb_png((directory / "out.png").string(), width, height, rgb, error);
        EXPECT_TRUE(read) << c.name << ": " << error;
        EXPECT_EQ(width, 320) << c.name;
        EXPECT_EQ(height, 200) << c.name;
        if (!read || width != 320 || height != 200) continue;  // the pixels below lie inside
        // Rows follow one another from the top, three bytes a pixel. The point (319, 199) gives
        // pixel 63999 and bytes 191997 to 191999, the last of the 192000, which is why the size is
        // checked before this is used.
        auto at = [&](int x, int y) {
            const std::size_t i = static_cast<std::size_t>((y * 320 + x) * 3);
            return std::vector<int>{rgb[i], rgb[i + 1], rgb[i + 2]};
        };
        if (c.black) {
            EXPECT_EQ(rgb, std::basic_string<std::uint8_t>(320 * 200 * 3, 0)) << c.name;
            continue;
        }
        // round(v * 255 / 63): 63 -> 255, 31 -> 125, 1 -> 4, 10 -> 40, 20 -> 81,
        // 30 -> 121, 42 -> 170.
        EXPECT_EQ(at(0, 0), (std::vector<int>{255, 125, 4})) << c.name;
        EXPECT_EQ(at(319, 0), (std::vector<int>{40, 81, 121})) << c.name;
        EXPECT_EQ(at(160, 100), (std::vector<int>{0, 0, 170})) << c.name;
        EXPECT_EQ(at(319, 199), (std::vector<int>{0, 0, 0})) << c.name;
    }
}

// Checks the picture in two ways: against draw_picture, pixel by pixel, and against a rectangle
// worked out by hand in the table. The second would catch a wrong placement that draw_picture and
// the snapshot had in common.
TEST(ScreenSnapshot, WithAWindowSizeDrawsWhatAWindowOfThatSizeShows) {
    temp_dir directory;
    const std::string pixels = pattern_pixels();
    struct window_case {
        const char* name;
        std::uint32_t mode;
        int width;
        int height;
        int picture_x;  // the picture's place between the black bars
        int picture_y;
        int picture_width;
        int picture_height;
    };
    // The picture is the largest with sides 4:3 that fits, centred. For 1920x1200 the height gives
    // a width of 1600 and bars of 320 / 2 = 160; for 1280x1024 the width gives a height of 960 and
    // bars of 32; for 100x100 the height is 75, and half of the 25 left over is cut to 12. Text
    // has an empty rectangle, so all its pixels count as outside.
    const window_case cases[] = {
        {"bars left and right, whole multiples", 19, 1920, 1200, 160, 0, 1600, 1200},
        {"bars above and below, scaled", 19, 1280, 1024, 0, 32, 1280, 960},
        {"smaller than the screen", 19, 100, 100, 0, 12, 100, 75},
        {"text: all black", 3, 640, 480, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const std::string image = screen_image(c.mode, pixels);
        write_file(directory / "screen", image);
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        const run_result result =
            screen_tool(directory, {"snapshot", "screen", "out.png", "--window", size});
        EXPECT_EQ(result.exit_status, 0) << c.name << ": " << result.standard_error;

        int width = 0;
        int height = 0;
        std::basic_string<std::uint8_t> rgb;
        std::string error;
        EXPECT_TRUE(read_rgb_png((directory / "out.png").string(), width, height, rgb, error))
            << c.name << ": " << error;
        EXPECT_EQ(width, c.width) << c.name;
        EXPECT_EQ(height, c.height) << c.name;
        if (width != c.width || height != c.height) continue;  // the pixels below lie inside
        // Exactly what the windows draw for an output of that size.
        std::vector<std::uint32_t> frame(static_cast<std::size_t>(width * height));
        draw_picture(reinterpret_cast<const std::uint8_t*>(image.data() + pixels_offset),
                     reinterpret_cast<const std::uint8_t*>(image.data() + palette_offset),
                     c.mode == 19, frame.data(), width, height, width);
        long differing = 0;
        long outside_black = 0;
        long inside_lit = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y * width + x);
                // Packs the PNG's three bytes as red, green, blue from the high end, to match the
                // frame's 32-bit pixels: 0, 0, 170 becomes 0x0000AA. The frame's top byte must be
                // zero for the two to be equal.
                const std::uint32_t seen = static_cast<std::uint32_t>(rgb[i * 3]) << 16 |
                                           static_cast<std::uint32_t>(rgb[i * 3 + 1]) << 8 |
                                           rgb[i * 3 + 2];
                differing += seen != frame[i];
                const bool inside = x >= c.picture_x && x < c.picture_x + c.picture_width &&
                                    y >= c.picture_y && y < c.picture_y + c.picture_height;
                outside_black += !inside && seen == 0;
                inside_lit += inside && seen != 0;
            }
        }
        EXPECT_EQ(differing, 0) << c.name << ": every pixel as a window of that size draws it";
        // For 1920x1200 this is 2304000 - 1920000 = 384000 black pixels. One pixel of the picture
        // spilling into a bar would make the count too small.
        EXPECT_EQ(outside_black,
                  static_cast<long>(width) * height - c.picture_width * c.picture_height)
            << c.name << ": the bars black";
        // Only half of the rectangle has to be lit, as a drawn picture may have black pixels of
        // its own. With the empty rectangle of the text case this holds as 0 >= 0, and the count
        // of black pixels does the checking.
        EXPECT_GE(inside_lit * 2, c.picture_width * c.picture_height)
            << c.name << ": the picture fills its place";
        EXPECT_EQ(read_file(directory / "screen"), image) << c.name << ": snapshot only reads";
    }
}

// The tool has to open a file whose holes can get no memory from the full tmpfs. Touching such a
// page through a mapping would end the process with SIGBUS, so an exit status and a message are
// expected instead.
TEST(ScreenSnapshot, SaysWhatIsWrongWithAFileOnAFullDisk) {
    struct full_disk_case {
        const char* name;
        bool sparse;  // pixels never written: mapping them needs room
        int exit_status;
        const char* error;  // after "shapegen-screen: screen: "; empty: none
    };
    const full_disk_case cases[] = {
        {"pixels never written", true, 1,
         "is 64800 bytes, but parts of it that were never written cannot be mapped: its file "
         "system is full (or failing)"},
        {"a whole file", false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        const small_filesystem storage(directory / "small", "size=256k");
        if (!storage.mounted()) {
            GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
        }
        // The source is on the small file system and out.png is not, so only the source can suffer
        // from the full disk. The tool is given the whole path here, and the expected message
        // repeats it as given.
        const auto screen = storage / "screen";
        if (c.sparse) {
            make_sparse_screen(screen, 19, 2);
        } else {
            write_file(screen, screen_image(19, {}, 2));
        }
        // Filled only after the screen file exists. The whole file has its storage by then, while
        // the holes of the sparse one are left with none to claim.
        storage.fill();
        const run_result result =
            screen_tool(directory, {"snapshot", screen.string(), (directory / "out.png").string()});
        EXPECT_EQ(result.exit_status, c.exit_status) << result.standard_error;
        EXPECT_EQ(result.standard_error,
                  *c.error == '\0' ? std::string()
                                   : "shapegen-screen: " + screen.string() + ": " + c.error + "\n");
    }
}

// Lets a thread redraw the shared file all the time while the real tool takes 60 snapshots of it.
// Each copy must be one colour throughout, as a copy with both would have been taken in the middle
// of a change.
TEST(ScreenSnapshot, NeverCopiesAHalfWrittenScreen) {
    temp_dir directory;
    const auto screen = directory / "screen";
    write_file(screen, screen_image(19));
    screen_mapping mapping;
    std::string error;
    // An ASSERT may leave the test here because the writer thread has not started yet.
    ASSERT_EQ(map_screen_file(screen.c_str(), true, mapping, error), screen_file_problem::none)
        << error;

    // A writer that keeps changing the whole picture between all colour 1
    // (blue) and all colour 4 (red), with a short pause between changes.
    const std::string blue(64000, '\x01');
    const std::string red(64000, '\x04');
    std::atomic<bool> stop{false};
    std::atomic<bool> first_change_made{false};
    // The lambda holds references to the mapping, the two pictures and the flags, so all of them
    // must last until the thread is joined. Its first change is blue, as draw_red starts out
    // false.
    std::thread writer([&] {
        for (bool draw_red = false; !stop.load(); draw_red = !draw_red) {
            const std::string& pixels = draw_red ? red : blue;
            write_screen_change(mapping, {19, default_palette(),
                                          reinterpret_cast<const std::uint8_t*>(pixels.data())});
            first_change_made.store(true);
            // Waits by spinning, since a sleep this short can last much longer than asked. A
            // longer pause would let most snapshots fall between two changes, where nothing is
            // tested.
            const auto pause_end = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
            while (std::chrono::steady_clock::now() < pause_end) {
            }
        }
    });
    // The file starts black: the copies count from the writer's first change.
    while (!first_change_made.load()) {
        std::this_thread::yield();
    }
    int blue_copies = 0;
    int red_copies = 0;
    int mixed_copies = 0;
    std::string first_mixed;
    for (int i = 0; i < 60; ++i) {
        const run_result result = screen_tool(directory, {"snapshot", "screen", "out.png"});
        int width = 0;
        int height = 0;
        std::basic_string<std::uint8_t> rgb;
        if (result.exit_status != 0 ||
            !read_rgb_png((directory / "out.png").string(), width, height, rgb, error)) {
            // Records the failure and goes on, rather than leaving the test: destroying a
            // std::thread that was not joined ends the whole program, so the join below must be
            // reached.
            ADD_FAILURE() << "snapshot " << i << ": " << result.standard_error << error;
            continue;
        }
        long blue_pixels = 0;
        long red_pixels = 0;
        // The bound is written as p + 2 < size because the size is unsigned: size - 2 would wrap
        // to a huge number for an empty picture. Palette value 42 becomes 170 in the PNG, so the
        // two colours are (0, 0, 170) and (170, 0, 0).
        for (std::size_t p = 0; p + 2 < rgb.size(); p += 3) {
            blue_pixels += rgb[p] == 0 && rgb[p + 1] == 0 && rgb[p + 2] == 170;
            red_pixels += rgb[p] == 170 && rgb[p + 1] == 0 && rgb[p + 2] == 0;
        }
        if (blue_pixels == 64000) {
            ++blue_copies;
        } else if (red_pixels == 64000) {
            // Anything that is not 64000 pixels of one colour falls through to the next branch.
            // Its condition counts every such copy, but is true only for the first, which is the
            // one described in the message.
            ++red_copies;
        } else if (++mixed_copies == 1) {
            first_mixed = "snapshot " + std::to_string(i) + ": " + std::to_string(blue_pixels) +
                          " blue and " + std::to_string(red_pixels) + " red pixels";
        }
    }
    // The order matters: the writer leaves its loop only when told to, and it must be joined
    // before the mapping is removed, as it writes through that memory.
    stop.store(true);
    writer.join();
    unmap_screen_file(mapping);
    EXPECT_EQ(mixed_copies, 0) << first_mixed << " (" << blue_copies << " blue, " << red_copies
                               << " red)";
    EXPECT_GT(blue_copies + red_copies, 0);
}

// Tries each kind of file with both commands. Opening a FIFO for reading can block until a writer
// comes, and opening a device can have effects of its own, so the refusal has to be quick and has
// to name the reason.
TEST(ScreenTool, SnapshotAndShowRefuseAnythingButARegularFileAtOnce) {
    struct special_case {
        const char* name;
        file_kind kind;
    };
    const special_case kinds[] = {
        {"a FIFO", file_kind::fifo},
        {"a socket", file_kind::socket},
        {"a link to a device", file_kind::device_link},
    };
    for (const auto& c : kinds) {
        for (const std::string command : {"snapshot", "show"}) {
            const std::string name = command + " on " + c.name;
            temp_dir directory;
            make_file(directory / "screen", c.kind);
            std::vector<std::string> arguments = {command, "screen"};
            if (command == "snapshot") arguments.push_back("out.png");
            // A shorter timeout than usual, so that a tool stuck on the FIFO does not hold up the
            // tests for 30 seconds a run. The limit of one second below is what "at once" means.
            const run_result result = screen_tool(directory, arguments, 5);
            EXPECT_FALSE(result.timed_out) << name;
            EXPECT_LT(result.elapsed_seconds, 1.0) << name;
            EXPECT_EQ(result.exit_status, 2) << name;
            EXPECT_EQ(result.standard_error, "shapegen-screen: screen: not a regular file\n")
                << name;
            EXPECT_FALSE(std::filesystem::exists(directory / "out.png")) << name;
        }
    }
}

// The command-line conventions, with the exit status and the message of each
// refusal and failure: 2 for a bad command line or a FILE of the wrong kind,
// 1 when the work cannot be done.
TEST(ScreenTool, CommandLineConventions) {
    // All cases share this one directory and run in the order of the table, so none may change the
    // files made here. The checks after the loop confirm it for "good" and for the names that must
    // not appear.
    temp_dir directory;
    write_file(directory / "good", screen_image(19, pattern_pixels()));
    // One byte too few and, on the next line, one too many: 64799 and 64801 against the 64800 that
    // the refusals must mention. A check for a minimum size alone would let the longer file
    // through.
    write_file(directory / "short", screen_image(19).substr(0, file_size - 1));
    write_file(directory / "long", screen_image(19) + '\0');
    std::string magic = screen_image(19);
    magic[0] = 's';
    write_file(directory / "magic", magic);
    std::string version = screen_image(19);
    // Offset 8, just after the eight bytes of the signature, holds the format's version. Files
    // that create makes have 1 there.
    put_u32(version, 8, 2);
    write_file(directory / "version", version);
    std::filesystem::create_directory(directory / "folder");
    const std::string png_signature("\x89PNG\r\n\x1a\n", 8);

    using enum convention_ending;
    // Each entry gives the arguments, the ending, and what is expected on standard output and
    // standard error; a final true puts standard output on a terminal. That flag lets "show magic
    // --terminal" get as far as the file's contents, since without a terminal the command is
    // refused for that reason first, even when the file does not exist, as "show --terminal new"
    // shows.
    const convention_case cases[] = {
        // Help, version and the accepted forms.
        {{"create", "--help"}, done, "Usage: shapegen-screen create FILE", ""},
        {{"snapshot", "--help"}, done, "Usage: shapegen-screen create FILE", ""},
        {{"snapshot", "good", "-h"}, done, "Usage: shapegen-screen create FILE", ""},
        {{"show", "--help"}, done, "Usage: shapegen-screen create FILE", ""},
        {{"snapshot", "--", "good", "-"}, done, png_signature, "mode 19"},
        {{"snapshot", "good", "-"}, done, png_signature, "mode 19"},
        // Usage errors.
        {{}, usage, "", "no command"},
        {{"paint", "good"}, usage, "", "unknown command 'paint'"},
        {{"create"}, usage, "", "create: no FILE"},
        {{"create", "a", "b"}, usage, "", "one FILE"},
        {{"create", "a", "--", "b"}, usage, "", "one FILE"},
        {{"create", "new", "--mode", "vga"}, usage, "", "'vga' is not text or graphics"},
        {{"create", "new", "--mode=vga"}, usage, "", "'vga' is not text or graphics"},
        {{"create", "new", "--mode"}, usage, "", "--mode needs a value"},
        {{"create", "new", "--colour"}, usage, "", "unknown option '--colour'"},
        {{"create", "new", "--force=yes"}, usage, "", "--force takes no value"},
        {{"snapshot"}, usage, "", "OUT.png"},
        {{"snapshot", "good"}, usage, "", "OUT.png"},
        {{"snapshot", "good", "a.png", "b.png"}, usage, "", "OUT.png"},
        {{"snapshot", "good", "a.png", "--window"}, usage, "", "--window needs a value"},
        {{"snapshot", "good", "a.png", "--window", "640"}, usage, "", "'640' is not a window size"},
        {{"snapshot", "good", "a.png", "--window=0x480"}, usage, "", "'0x480' is not a window"},
        {{"snapshot", "good", "a.png", "--window=8193x1"}, usage, "", "'8193x1' is not a window"},
        {{"show"}, usage, "", "one screen FILE"},
        {{"show", "good", "--size", "2"}, usage, "", "unknown option '--size'"},
        {{"show", "good", "--terminal", "--fullscreen"},
         usage,
         "",
         "--fullscreen is for the window"},
        {{"show", "good", "--terminal=yes"}, usage, "", "--terminal takes no value"},
        {{"show", "good", "--terminal", "--monitor", "2"},
         usage,
         "",
         "--monitor is for the window"},
        {{"show", "good", "--monitor", ""},
         usage,
         "",
         "--monitor needs a display's number or name"},
        {{"show", "good", "--monitor="}, usage, "", "--monitor needs a value"},
        {{"show", "good", "--monitor"}, usage, "", "--monitor needs a value"},
        {{"show", "good", "--colors", "256"}, usage, "", "--colors is for --terminal"},
        {{"show", "good", "--terminal", "--colors", "16"},
         usage,
         "",
         "'16' is not 256 or truecolor"},
        {{"show", "good", "--terminal", "--colors"}, usage, "", "--colors needs a value"},
        {{"snapshot", "good", "-"}, refused, "", "redirect standard output", true},
        // A FILE of the wrong kind or content.
        {{"create", "good"}, refused, "", "already exists"},
        {{"create", "folder", "--force"},
         refused,
         "",
         "folder: is a directory; --force replaces only a regular file"},
        {{"snapshot", "folder", "out.png"}, refused, "", "folder"},
        {{"snapshot", "short", "out.png"}, refused, "", "64800"},
        {{"snapshot", "long", "out.png"}, refused, "", "64800"},
        {{"snapshot", "magic", "out.png"}, refused, "", "SGSCREEN"},
        {{"snapshot", "version", "out.png"}, refused, "", "version 2"},
        {{"show", "magic"}, refused, "", "SGSCREEN"},
        {{"show", "folder"}, refused, "", "folder"},
        {{"show", "good", "--terminal"},
         refused,
         "",
         "show --terminal needs a terminal on standard output"},
        {{"show", "--terminal", "new"}, refused, "", "show --terminal needs a terminal"},
        {{"show", "magic", "--terminal"}, refused, "", "SGSCREEN", true},
        {{"show", "folder", "--terminal"}, refused, "", "folder", true},
        // The work cannot be done.
        {{"create", "no-such-directory/new"}, failed, "", "no-such-directory/new"},
        {{"snapshot", "missing", "out.png"}, failed, "", "missing"},
        {{"snapshot", "good", "no-such-directory/out.png"},
         failed,
         "",
         "no-such-directory/out.png"},
        {{"show", "good"}, failed, "", "cannot open a window"},
        {{"show", "no-such-directory/new", "--terminal"},
         failed,
         "",
         "no-such-directory/new",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(convention_case_name("shapegen-screen", c));
        // Declared outside the branch that fills it, so that the terminal stays open until the run
        // is over. Cases without the flag leave it empty.
        std::optional<output_terminal> terminal;
        run_options options;
        options.arguments = c.arguments;
        options.directory = directory.path();
        options.unset_environment = {"DISPLAY", "WAYLAND_DISPLAY"};
        // With no driver of this name SDL cannot start its video, so "show good" ends with "cannot
        // open a window" on any machine and never puts a real window on a desktop.
        options.environment = {{"SDL_VIDEODRIVER", "no-such-driver"}};  // no window
        if (c.output_on_terminal) options.in_child = terminal.emplace().in_child();
        const run_result result = run_program(shapegen_screen_binary(), options);

        expect_convention_ending("shapegen-screen", c, result);
    }
    // Many of the refused command lines name "new", "out.png" or "a.png", so the absence of these
    // files shows that the arguments and the source were checked before any output was made.
    EXPECT_FALSE(std::filesystem::exists(directory / "new")) << "no file made on an error";
    EXPECT_FALSE(std::filesystem::exists(directory / "out.png"));
    EXPECT_FALSE(std::filesystem::exists(directory / "a.png"));
    EXPECT_EQ(read_file(directory / "good"), screen_image(19, pattern_pixels()));
}

// The manual page names the options that the help names, and no others,
// and documents the same exit statuses.
TEST(ScreenTool, ManualPageAgreesWithTheHelp) {
    const temp_dir directory;
    const run_result help = screen_tool(directory, {"--help"});
    expect_manual_page_agrees_with_help("shapegen-screen", help.standard_output);
}

// Asks the completion for the last word of each line and compares the whole list, order included.
// The one file in the directory is there for the case that completes a file name, "scr".
TEST(ScreenTool, BashCompletionOffersCommandsOptionsAndFileNames) {
    const temp_dir directory;
    write_file(directory / "screen", "");
    struct completion_case {
        std::vector<std::string> words;
        std::vector<std::string> offered;
    };
    // The last word is the one being completed, and an empty one means that nothing has been typed
    // yet. Bash splits words at "=", so "--mode=g" arrives as "--mode", "=", "g". An empty list
    // means that nothing may be offered: after --window, for example, not even the file "screen".
    const completion_case cases[] = {
        {{"shapegen-screen", ""}, {"create", "snapshot", "show", "--help", "--version"}},
        {{"shapegen-screen", "s"}, {"snapshot", "show"}},
        {{"shapegen-screen", "create", "-"}, {"--mode", "--force", "--help"}},
        {{"shapegen-screen", "create", "--mode", ""}, {"text", "graphics"}},
        {{"shapegen-screen", "create", "--mode", "=", "g"}, {"graphics"}},
        {{"shapegen-screen", "snapshot", "scr"}, {"screen"}},
        {{"shapegen-screen", "snapshot", "screen", "out.png", "-"}, {"--window", "--help"}},
        {{"shapegen-screen", "snapshot", "screen", "--window", ""}, {}},
        {{"shapegen-screen", "show", "screen", "--"},
         {"--fullscreen", "--monitor", "--terminal", "--colors", "--help"}},
        {{"shapegen-screen", "show", "--terminal", "--colors", ""}, {"256", "truecolor"}},
        {{"shapegen-screen", "show", "--colors", "=", "t"}, {"truecolor"}},
        {{"shapegen-screen", "show", "--monitor", ""}, {}},
        {{"shapegen-screen", "paint", ""}, {}},
    };
    for (const auto& c : cases) {
        std::string name;
        // The brackets keep an empty last word visible in a failure message.
        for (const auto& word : c.words) name += "[" + word + "]";
        EXPECT_EQ(bash_completions("shapegen-screen", c.words, directory.path()), c.offered)
            << name;
    }
}

TEST(ScreenTool, HelpDocumentsTheConventionsAndEveryExitStatus) {
    temp_dir directory;
    const run_result result = screen_tool(directory, {"--help"});
    EXPECT_EQ(result.exit_status, 0);
    // Looks for fragments, so the wording around them may change freely. The exit statuses include
    // their leading spaces and the gap after the number, which ties them to the list and not to a
    // chance mention in the text.
    for (const char* part :
         {"--mode text|graphics", "--force", "--window WIDTHxHEIGHT", "--fullscreen", "--terminal",
          "--version",
          "--opt=VALUE", "-- ends the options", "OUT.png -", "Exit status:", "  0  done",
          "  1  the work could not be done", "  2  a bad command"}) {
        EXPECT_NE(result.standard_output.find(part), std::string::npos) << part;
    }
}

struct asked_output {
    const char* name;
    std::vector<std::string> arguments;
    int descriptor;  // where what was asked for goes
};

// Combines every output with every way a stream can go wrong. A command whose requested output was
// lost must not report success, even if the rest of its work was done.
TEST(ScreenTool, WhatCannotBeWrittenFailsTheCommand) {
    // With "-" as the output, the PNG takes standard output and the mode line moves to standard
    // error, so the same command appears twice with different descriptors.
    const asked_output outputs[] = {
        {"snapshot's mode line", {"snapshot", "screen", "out.png"}, STDOUT_FILENO},
        {"snapshot's PNG", {"snapshot", "screen", "-"}, STDOUT_FILENO},
        {"snapshot's mode line beside the PNG", {"snapshot", "screen", "-"}, STDERR_FILENO},
        {"a command's help", {"create", "--help"}, STDOUT_FILENO},
    };
    for (const auto& output : outputs) {
        for (const auto& fault : stream_fault_cases()) {
            SCOPED_TRACE(
                std::string(output.name) + ", " +
                (output.descriptor == STDOUT_FILENO ? "standard output " : "standard error ") +
                fault.name);
            temp_dir directory;
            write_file(directory / "screen", screen_image(graphics_video_mode, pattern_pixels()));
            run_options options;
            options.arguments = output.arguments;
            options.directory = directory.path();
            options.unset_environment = {"DISPLAY", "WAYLAND_DISPLAY"};
            // Applied in the child, so only the tool's descriptor is affected and the test can
            // still report through its own.
            options.in_child = with_stream_fault(output.descriptor, fault.fault);
            const run_result result = run_program(shapegen_screen_binary(), options);
            // Being ended by a signal does not count as reporting the failure: the tool has to
            // notice the failed write and exit with status 1 itself.
            EXPECT_EQ(result.signal, 0) << "ended by signal " << result.signal;
            EXPECT_EQ(result.exit_status, 1);
            // When standard error is the broken stream, there is nowhere left for a message, so
            // only the status is checked. The search with rfind from position 0 can match only at
            // the very start, which makes it a test of the prefix.
            if (output.descriptor == STDOUT_FILENO) {
                EXPECT_EQ(result.standard_error.rfind("shapegen-screen: ", 0), 0U)
                    << result.standard_error;
            }
        }
    }
}

}  // namespace
