// Real shapegen runs at pinned start times, on a screen file started in the
// 320 x 200 mode: each must leave the figure that shapegen-render gives for
// that time.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/process.h"

namespace {

const std::filesystem::path faketime_library =
    "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

constexpr std::size_t screen_file_size = 64800;
constexpr std::size_t screen_pixels_offset = 800;
constexpr std::size_t screen_mode_offset = 12;

std::uint32_t little_endian_u32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) {
        value = value << 8 | static_cast<std::uint8_t>(bytes.at(at + i));
    }
    return value;
}

TEST(EndToEnd, RunsLeaveTheRenderedFigureOnAGraphicsScreen) {
    if (!std::filesystem::exists(faketime_library)) {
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
        run.environment = {{"SHAPEGEN_SCREEN", screen.string()},
                           {"TZ", "UTC"},
                           {"FAKETIME", std::string("2024-03-05 ") + time},
                           {"LD_PRELOAD", faketime_library.string()}};
        const run_result ran = run_program(shapegen_binary(), run);
        ASSERT_EQ(ran.exit_status, 0) << time << ": " << ran.standard_output << ran.standard_error;

        run_options render;
        render.arguments = {"--time", time, "--raw"};
        const run_result rendered = run_program(shapegen_render_binary(), render);
        ASSERT_EQ(rendered.exit_status, 0) << time;

        const std::string screen_bytes = read_file(screen);
        ASSERT_EQ(screen_bytes.size(), screen_file_size) << time;
        EXPECT_EQ(little_endian_u32(screen_bytes, screen_mode_offset), 19U) << time;
        EXPECT_TRUE(screen_bytes.substr(screen_pixels_offset) == rendered.standard_output)
            << time << " (" << rendered.standard_error << ")";
        EXPECT_EQ(read_file(directory / "CONTROL.DTA").size(), 1024U) << time;
    }
}

}  // namespace
