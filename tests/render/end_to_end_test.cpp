// Real shapegen runs at pinned start times, on a screen file started in the
// 320 x 200 mode: each must leave the figure that shapegen-render gives for
// that time.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/process.h"
#include "support/screen_helpers.h"

namespace {

using namespace screen_test;

TEST(EndToEnd, RunsLeaveTheRenderedFigureOnAGraphicsScreen) {
    if (faketime_library().empty()) {
        GTEST_SKIP() << "libfaketime is not installed (Debian package faketime)";
    }
    // Frozen clocks: the seed is the time rounded to whole seconds, so .50
    // tests the tie and .99 the roll-over to 86400.
    const char* times[] = {"23:59:59.99", "12:00:00.50", "12:00:01.50", "10:31:07.00",
                           "00:00:03.00", "00:00:28.00", "00:00:13.40"};
    for (const char* time : times) {
        const temp_dir directory;
        const auto screen = directory / "screen";
        run_options create;
        create.arguments = {"create", screen.string(), "--mode", "graphics"};
        const run_result created = run_program(shapegen_screen_binary(), create);
        if (created.exit_status != 0 && !std::filesystem::exists(screen)) {
            GTEST_SKIP() << "shapegen-screen cannot create a screen file: "
                         << created.standard_error;
        }

        run_options run;
        run.directory = directory.path();
        run.environment["SHAPEGEN_SCREEN"] = screen.string();
        pin_clock(run, time);
        const run_result ran = run_program(shapegen_binary(), run);
        ASSERT_EQ(ran.exit_status, 0) << time << ": " << ran.standard_output << ran.standard_error;

        run_options render;
        render.arguments = {"--time", time, "--raw"};
        const run_result rendered = run_program(shapegen_render_binary(), render);
        ASSERT_EQ(rendered.exit_status, 0) << time;

        const std::string screen_bytes = read_file(screen);
        ASSERT_EQ(screen_bytes.size(), file_size) << time;
        EXPECT_EQ(get_u32(screen_bytes, mode_offset), 19U) << time;
        EXPECT_TRUE(screen_bytes.substr(pixels_offset) == rendered.standard_output)
            << time << " (" << rendered.standard_error << ")";
        EXPECT_EQ(read_file(directory / "CONTROL.DTA").size(), 1024U) << time;
    }
}

}  // namespace
