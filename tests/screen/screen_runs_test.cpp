// Runs of the real shapegen with SHAPEGEN_SCREEN naming the display.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/record_bytes.h"
#include "support/screen_helpers.h"

namespace {

using namespace screen_test;

// The whole standard output of a run that fails while setting the mode. Tests compare it with ==,
// so a single extra byte before or after it fails them. A failure while the figure is being shown
// reports 1A2F:0234 instead, which is how the tests tell the two stages apart.
const char* const set_mode_failure =
    "\r\nIllegal function call in module SHAPEGEN at address 1A2F:0210\r\n";

// The first 20 bytes of the control record after a figure, check flag clear.
const std::string figure_control = control_record_bytes(false, false);

// Runs shapegen on the screen file, the clock pinned to the time of day
// unless it is empty.
run_result run_on_screen(const temp_dir& directory, const std::filesystem::path& screen,
                         const std::string& time_of_day = "10:31:07") {
    // The run works in its own directory, where CONTROL.DTA appears, while the screen file may lie
    // elsewhere; the tests with several runs or a full disk depend on that split.
    run_options options;
    options.directory = directory.path();
    options.environment["SHAPEGEN_SCREEN"] = screen.string();
    // Display settings inherited from the session that runs the tests are removed, so the outcome
    // depends on SHAPEGEN_SCREEN and not on a desktop that happens to be there.
    options.unset_environment = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    if (!time_of_day.empty()) {
        pin_clock(options, time_of_day);
    }
    return run_program(shapegen_binary(), options);
}

TEST(ScreenRuns, AScreenFileThatCannotShowTheModeIsAnIllegalFunctionCall) {
    struct bad_screen {
        const char* name;
        file_kind kind;
        std::string bytes;  // the contents of a regular file
    };
    // Both damaged images start from a valid one and keep its length, since eight bytes replace
    // eight and the version is overwritten in place. The size check alone therefore cannot account
    // for their rejection.
    std::string magic = screen_image(3);
    magic.replace(0, 8, "SGSCREEM");
    std::string version = screen_image(3);
    put_u32(version, 8, 0);
    const bad_screen cases[] = {
        {"missing", file_kind::missing, ""},
        {"a directory", file_kind::directory, ""},
        {"empty", file_kind::regular, std::string()},
        {"one byte short", file_kind::regular, screen_image(3).substr(0, file_size - 1)},
        {"one byte long", file_kind::regular, screen_image(3) + '\0'},
        {"wrong magic", file_kind::regular, magic},
        {"version 0", file_kind::regular, version},
        {"a FIFO: no wait for a writer", file_kind::fifo, ""},
        {"a socket", file_kind::socket, ""},
        {"a link to a device", file_kind::device_link, ""},
    };
    for (const auto& c : cases) {
        // A fresh directory for each case, so that a CONTROL.DTA found afterwards can only come
        // from this run.
        temp_dir directory;
        const auto screen = directory / "screen";
        make_file(screen, c.kind, c.bytes);
        const run_result result = run_on_screen(directory, screen);
        // Opening a FIFO normally blocks until the other end is opened, and nobody opens it here,
        // so a run that waited would show up as timed out.
        EXPECT_FALSE(result.timed_out) << c.name;
        EXPECT_EQ(result.exit_status, 1) << c.name;
        EXPECT_EQ(result.standard_output, set_mode_failure) << c.name;
        EXPECT_FALSE(std::filesystem::exists(directory / "CONTROL.DTA")) << c.name;
        if (c.kind == file_kind::missing) {
            // The contents are compared for regular files only: the other kinds have no bytes of
            // their own to compare, and reading the FIFO here could block the test itself.
            EXPECT_FALSE(std::filesystem::exists(screen)) << "shapegen never creates the file";
        } else if (c.kind == file_kind::regular) {
            EXPECT_EQ(read_file(screen), c.bytes) << c.name << ": left as it was";
        }
    }
}

TEST(ScreenRuns, TheStartUpModeDecidesWhetherTheFigureStays) {
    struct mode_case {
        const char* name;
        std::uint32_t start_mode;
        bool control_is_directory;  // the control record cannot be written
        const char* time_of_day;
        std::uint32_t counter_before;
        // Each change makes the counter odd, from either parity, then even:
        // the mode set-up, the figure and, from text, the restored mode.
        std::uint32_t counter_after;
    };
    // Worked counters: from 7 the set-up goes to 9 and then 10, the figure ends at 12 and the
    // restored text mode at 14. From 8 the set-up goes to 9 and 10, so it joins the same sequence.
    // 0xFFFFFFFF is odd and wraps: 1, 2 for the set-up, then 3, 4 for the figure.
    const mode_case cases[] = {
        {"text start: text again, screen cleared", 3, false, "10:31:07", 7, 14},
        {"graphics start: the figure stays", 19, false, "10:31:07", 7, 12},
        {"graphics start, another figure", 19, false, "23:59:59.99", 8, 12},
        {"text start, failed control record: text again", 3, true, "06:00:01", 8, 14},
        {"graphics start, failed control record: the figure stays", 19, true, "06:00:01",
         0xFFFFFFFF, 4},
    };
    for (const auto& c : cases) {
        temp_dir directory;
        const auto screen = directory / "screen";
        // Something on the screen already, to show that the mode set-up clears it.
        write_file(screen, screen_image(c.start_mode, pattern_pixels(), c.counter_before));
        if (c.control_is_directory) {
            // A directory of that name makes opening the file for writing fail even for root,
            // which ignores permission bits.
            std::filesystem::create_directory(directory / "CONTROL.DTA");
        }
        const run_result result = run_on_screen(directory, screen, c.time_of_day);
        ASSERT_FALSE(result.timed_out) << c.name;
        // The failed control record changes the exit status but not the screen: the checks below
        // are the same for both outcomes.
        EXPECT_EQ(result.exit_status, c.control_is_directory ? 1 : 0)
            << c.name << ": " << result.standard_output;
        if (!c.control_is_directory) {
            EXPECT_EQ(read_file(directory / "CONTROL.DTA").substr(0, 20), figure_control) << c.name;
        }

        const std::string after = read_file(screen);
        // This must stop the test on a wrong size, because the substr calls below throw when their
        // offset lies past the end.
        ASSERT_EQ(after.size(), file_size) << c.name;
        // The first 12 bytes, the 8 of the magic and the 4 of the version, must come through the
        // run unchanged.
        EXPECT_EQ(after.substr(0, 12), screen_image(c.start_mode).substr(0, 12)) << c.name;
        EXPECT_EQ(get_u32(after, mode_offset), c.start_mode) << c.name;
        EXPECT_EQ(get_u32(after, counter_offset), c.counter_after)
            << c.name << ": watchers are told, and the counter is left even";
        EXPECT_EQ(after.substr(20, 12), std::string(12, '\0')) << c.name;
        // The length is given explicitly because the palette, 256 colours of 3 bytes, may contain
        // zero bytes, at which a plain C string would end.
        EXPECT_EQ(after.substr(palette_offset, 768),
                  std::string(reinterpret_cast<const char*>(default_palette()), 768))
            << c.name;
        if (c.start_mode == 19) {
            // The expected pixels are rendered for the same time of day that the run's clock was
            // pinned to; with any other time the comparison would mean nothing.
            const std::string figure = rendered_figure(c.time_of_day);
            ASSERT_EQ(figure.size(), 64000U) << c.name;
            EXPECT_EQ(pixels_of(after), figure) << c.name;
        } else {
            // The file began with a pattern, so all zeros here show that the screen was really
            // cleared and not merely relabelled as text.
            EXPECT_EQ(pixels_of(after), std::string(64000, '\0')) << c.name;
        }
    }
}

TEST(ScreenRuns, AScreenFileShortenedUnderTheRunEndsItWithAReport) {
    struct shortened_case {
        const char* name;
        const char* moment;  // see preload/shorten_screen.c
        const char* size;
        int exit_status;
        const char* report;  // the whole standard output
    };
    // Cutting at 64000 differs from emptying: that size lies inside a page, and touching the rest
    // of a mapped file's last page raises no signal, though nothing stored there reaches the file.
    // The run has to notice this one from the size.
    const shortened_case cases[] = {
        {"emptied once mapped: the mode cannot be set", "map", "0", 1, set_mode_failure},
        {"emptied after the mode set-up: the figure cannot be shown", "wake 1", "0", 1,
         "\r\nIllegal function call in module SHAPEGEN at address 1A2F:0234\r\n"},
        {"cut inside its last page after the mode set-up: the figure would be cut off", "wake 1",
         "64000", 1, "\r\nIllegal function call in module SHAPEGEN at address 1A2F:0234\r\n"},
        {"emptied after the figure: no mode to set back, the run ends as always", "wake 2", "0", 0,
         ""},
    };
    for (const auto& c : cases) {
        temp_dir directory;
        const auto screen = directory / "screen";
        write_file(screen, screen_image(3, pattern_pixels(), 8));
        run_options options;
        options.directory = directory.path();
        // This assigns the whole map, so ASAN_OPTIONS has to be added after it.
        options.environment = {{"SHAPEGEN_SCREEN", screen.string()},
                               {"LD_PRELOAD", SHORTEN_SCREEN_LIBRARY},
                               {"SHORTEN_SCREEN", screen.string()},
                               {"SHORTEN_SCREEN_AT", c.moment},
                               {"SHORTEN_SCREEN_TO", c.size}};
        options.unset_environment = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
        // Under AddressSanitizer the preload is loaded before the sanitizer's
        // runtime, which the runtime otherwise refuses.
        const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
        // The caller's own options are kept and the extra one goes last, where it overrides an
        // earlier setting of the same flag. With none set, the string just starts with a
        // separator.
        options.environment["ASAN_OPTIONS"] =
            std::string(sanitizer_options != nullptr ? sanitizer_options : "") +
            ":verify_asan_link_order=0";
        const run_result result = run_program(shapegen_binary(), options);
        // Touching a mapped page wholly past the end of its file raises SIGBUS, which by default
        // kills the process; signal 0 shows that the run ended by its own exit.
        EXPECT_EQ(result.signal, 0) << c.name;
        EXPECT_EQ(result.exit_status, c.exit_status) << c.name;
        EXPECT_EQ(result.standard_output, c.report) << c.name;
        // The control record comes after the figure, so it exists only in the case where the file
        // is emptied after "wake 2".
        EXPECT_EQ(std::filesystem::exists(directory / "CONTROL.DTA"), c.exit_status == 0) << c.name;
        EXPECT_EQ(std::filesystem::file_size(screen), std::stoul(c.size))
            << c.name << ": nothing is written past the end";
    }
}

TEST(ScreenRuns, AScreenFileOnAFullDiskIsLeftAsItWasUnlessItIsWhole) {
    struct full_disk_case {
        const char* name;
        bool sparse;  // pixels never written: the file system must find room for them
        int exit_status;
        const char* report;  // the whole standard output
        std::uint32_t counter_after;
    };
    const full_disk_case cases[] = {
        {"pixels never written: the mode cannot be set, nothing is written", true, 1,
         set_mode_failure, 8},
        {"a whole file: the run needs no room", false, 0, "", 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        // Declared after the directory that holds its mount point, so it is destroyed first.
        const small_filesystem storage(directory / "small", "size=256k");
        if (!storage.mounted()) {
            // The skip returns from the whole test, so the remaining case is not tried either.
            GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
        }
        const auto screen = storage / "screen";
        // The holes of a sparse file read back as zeros, so this one image serves as the expected
        // start of both cases.
        const std::string before = screen_image(3, {}, 8);
        if (c.sparse) {
            make_sparse_screen(screen, 3, 8);
        } else {
            write_file(screen, before);
        }
        // Filled only once the screen file is in place, so the whole file already owns its room
        // and the sparse one can get no more. CONTROL.DTA is written outside this file system and
        // is not affected.
        storage.fill();
        const run_result result = run_on_screen(directory, screen);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exit_status, c.exit_status) << result.standard_output;
        EXPECT_EQ(result.standard_output, c.report);
        EXPECT_EQ(std::filesystem::exists(directory / "CONTROL.DTA"), c.exit_status == 0);
        const std::string after = read_file(screen);
        std::string expected = before;
        // In the whole file only the counter may differ, 8 plus three changes of 2 making 14: the
        // mode is text again and the pixels are zero as before. In the sparse case the counter
        // stays 8.
        put_u32(expected, counter_offset, c.counter_after);
        EXPECT_TRUE(after == expected)
            << "mode " << (after.size() == file_size ? get_u32(after, mode_offset) : 0)
            << ", counter " << (after.size() == file_size ? get_u32(after, counter_offset) : 0);
    }
}

TEST(ScreenRuns, RunsStartedTogetherOnOneScreenFileTakeItInTurn) {
    struct together_case {
        const char* name;
        std::uint32_t start_mode;  // and the mode that the file ends in
        // The mode set-up, the figure and, from text, the mode set back.
        std::uint32_t changes_per_run;
    };
    const together_case cases[] = {
        {"text start: the file ends in text, cleared", 3, 3},
        {"graphics start: the file ends in graphics", 19, 2},
    };
    constexpr int runs_at_once = 12;
    constexpr int trials = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without turns, a run could start while another shows its figure, take graphics for the
        // start-up mode and set that back at the end. That depends on timing, so the wrong endings
        // are counted over all trials.
        int trials_in_the_wrong_mode = 0;
        for (int trial = 0; trial < trials; ++trial) {
            temp_dir screen_directory;
            const auto screen = screen_directory / "screen";
            write_file(screen, screen_image(c.start_mode, pattern_pixels(), 0));
            std::vector<std::unique_ptr<temp_dir>> directories;
            for (int run = 0; run < runs_at_once; ++run) {
                // Each run gets a directory of its own, so the screen file is the only thing they
                // share.
                directories.push_back(std::make_unique<temp_dir>());
            }
            // Sized before any thread starts: each thread writes only its own element and the
            // vector never reallocates, so no mutex is needed.
            std::vector<run_result> results(runs_at_once);
            // The runs start as nearly together as threads can start them.
            std::atomic<bool> go{false};
            std::vector<std::thread> starters;
            for (int run = 0; run < runs_at_once; ++run) {
                // The run number is captured by value because the loop goes on changing it;
                // everything captured by reference outlives the threads, which are joined below.
                starters.emplace_back([&, run] {
                    while (!go.load()) {
                        std::this_thread::yield();
                    }
                    results[static_cast<std::size_t>(run)] =
                        run_on_screen(*directories[static_cast<std::size_t>(run)], screen, "");
                });
            }
            go.store(true);
            for (auto& starter : starters) {
                // Joining comes before any result is read and before the first ASSERT, since
                // returning with a joinable std::thread would terminate the test program.
                starter.join();
            }
            for (int run = 0; run < runs_at_once; ++run) {
                const run_result& result = results[static_cast<std::size_t>(run)];
                EXPECT_EQ(result.exit_status, 0)
                    << "trial " << trial << ", run " << run << ": " << result.standard_output;
            }
            const std::string after = read_file(screen);
            ASSERT_EQ(after.size(), file_size);
            trials_in_the_wrong_mode += get_u32(after, mode_offset) != c.start_mode;
            // Each change moves the counter by 2.
            EXPECT_EQ(get_u32(after, counter_offset), 2U * c.changes_per_run * runs_at_once)
                << "trial " << trial;
            if (c.start_mode == 3) {
                EXPECT_TRUE(pixels_of(after) == std::string(64000, '\0'))
                    << "trial " << trial << ": cleared";
            }
        }
        EXPECT_EQ(trials_in_the_wrong_mode, 0) << "of " << trials << " trials";
    }
}

TEST(ScreenRuns, AViewerIsNeverHeldUpByARunsLock) {
    temp_dir directory;
    const auto screen = directory / "screen";
    write_file(screen, screen_image(19, pattern_pixels(), 6));
    // The lock that a run holds while it has the screen.
    const int held = open(screen.c_str(), O_RDWR | O_CLOEXEC);
    // A flock lock belongs to the open file description, so it shuts out other opens of the file;
    // O_CLOEXEC keeps the child from inheriting this one. The lock is advisory and stops only
    // programs that ask for it.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    run_options options;
    options.arguments = {"snapshot", screen.string(), (directory / "out.png").string()};
    const run_result result = run_program(shapegen_screen_binary(), options);
    // The lock is released only after the viewer has ended, so a viewer that waited for it could
    // never have finished by itself.
    close(held);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.standard_output, "mode 19 (320 x 200 with 256 colours)\n");
}

TEST(ScreenRuns, ARunThatCannotHaveTheFileInTimeLeavesItAlone) {
    temp_dir directory;
    const auto screen = directory / "screen";
    const std::string before = screen_image(3, pattern_pixels(), 6);
    write_file(screen, before);
    // Held as a run that waits at its key prompt holds it, for longer than
    // another run waits.
    const int held = open(screen.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // The lock outlasts this call, so the run has to give up by itself; it then reports the same
    // failure as for an unusable file.
    const run_result result = run_on_screen(directory, screen);
    close(held);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_output, set_mode_failure);
    EXPECT_FALSE(std::filesystem::exists(directory / "CONTROL.DTA"));
    EXPECT_TRUE(read_file(screen) == before) << "left alone";
}

TEST(ScreenRuns, TheAlarmPathNeverTouchesTheScreen) {
    temp_dir directory;
    const auto screen = directory / "screen";
    // An odd counter, 5, makes even a single completed change visible, as it would leave an even
    // one.
    const std::string before = screen_image(3, pattern_pixels(), 5);
    write_file(screen, before);
    const std::string record = alarm_return_record();
    // With RETURN.DTA in its directory the run takes the alarm path, and so writes a control
    // record with the alarm flag set instead of showing a figure.
    write_file(directory / "RETURN.DTA", record);

    // The tune's timing runs on the real clock.
    const run_result result = run_on_screen(directory, screen, "");
    EXPECT_EQ(result.exit_status, 0) << result.standard_output;
    ASSERT_EQ(read_file(directory / "CONTROL.DTA").size(), 1024U);
    EXPECT_EQ(read_file(directory / "CONTROL.DTA").substr(14, 2), "\xff\xff") << "alarm flag";
    // The whole file is compared, counter included, so a change that was made and then undone
    // would also be caught.
    EXPECT_EQ(read_file(screen), before);
}

}  // namespace
