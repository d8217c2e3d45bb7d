// The viewer on a desktop with a window manager (openbox under Xvfb): the
// window gets a frame, and the picture inside stays exact. With
// SHAPEGEN_VIEWER_SCREENSHOT=FILE.png the framed window is also saved there
// (scripts/take-viewer-screenshot makes docs/viewer.png that way).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/screen_helpers.h"
#include "tools/png.h"
#include "window/xvfb.h"

namespace {

using namespace screen_test;

const char* const openbox = "/usr/bin/openbox";
const char* const xdotool = "/usr/bin/xdotool";
const char* const xprop = "/usr/bin/xprop";
const char* const xwininfo = "/usr/bin/xwininfo";

// Gives an empty string when the tool fails, so a caller that polls sees a failed query as an
// answer that is not there yet.
std::string x_tool(const char* program, const std::string& display,
                   const std::vector<std::string>& arguments) {
    run_options options;
    options.arguments = arguments;
    options.environment = {{"DISPLAY", display}};
    options.timeout_seconds = 10;
    const run_result result = run_program(program, options);
    return result.exit_status == 0 ? result.standard_output : "";
}

// The numbers in a line of xprop or xdotool output, in order.
std::vector<int> numbers_in(const std::string& text) {
    std::vector<int> numbers;
    std::string digits;
    // The added space ends a number that stands last in the text, which would otherwise never be
    // pushed. Everything but digits separates, signs included: "= 1, 1, 20, 5" gives {1, 1, 20,
    // 5}, and text without digits gives an empty list.
    for (const char c : text + " ") {
        if (c >= '0' && c <= '9') {
            digits += c;
        } else if (!digits.empty()) {
            numbers.push_back(std::atoi(digits.c_str()));
            digits.clear();
        }
    }
    return numbers;
}

struct rectangle {
    int x = 0, y = 0, width = 0, height = 0;
};

// Everything the test starts, stopped however it ends.
struct desktop {
    xvfb_server server;
    background_program manager;
    background_program viewer;
    ~desktop() {
        // The X clients go before the server they are connected to. A failed ASSERT returns from
        // the test early, so these calls also run for programs not yet started, and after a full
        // run for a viewer that the test has already stopped.
        stop_background(viewer, SIGTERM, 10);
        stop_background(manager, SIGTERM, 10);
        stop_xvfb(server);
    }
};

TEST(WindowManager, TheViewerShowsTheFigureExactlyInsideItsFrame) {
    for (const char* program : {openbox, xdotool, xprop, xwininfo}) {
        if (access(program, X_OK) != 0) GTEST_SKIP() << program << " is not installed";
    }
    if (!xvfb_installed()) GTEST_SKIP() << "Xvfb is not installed";
    // Declared ahead of the first ASSERT, so that its destructor runs on every way out from here.
    desktop started;
    xvfb_server& server = started.server;
    std::string error;
    ASSERT_TRUE(start_xvfb(1280, 960, server, error)) << error;
    const std::map<std::string, std::string> display = {{"DISPLAY", server.display}};
    // Without these the viewer could follow the caller's own session instead of the Xvfb server
    // named in DISPLAY.
    const std::vector<std::string> unset = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};

    started.manager = start_background(openbox, {"--sm-disable"}, display, unset);
    const auto start = std::chrono::steady_clock::now();
    // A window manager sets this property on the root window once it is in charge, and only then
    // does xprop print a window id. The viewer starts after that, so its window is framed from the
    // outset. Running out of time is no failure here; the frame check further down reports it.
    while (x_tool(xprop, server.display, {"-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") ==
               std::string::npos &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    // Started in its directory, so that the title names the file as "screen".
    temp_dir directory;
    write_file(directory / "screen", screen_image(19));
    background_program& viewer = started.viewer;
    // With exec the viewer takes the shell's place, so the signal that stops it and the exit
    // status read at the end are the viewer's own.
    viewer = start_background("/bin/sh",
                              {"-c", "cd '" + directory.path().string() + "' && exec '" +
                                         shapegen_screen_binary().string() + "' show screen"},
                              display, unset);
    ASSERT_TRUE(wait_for_output(viewer, "showing", 20)) << viewer.output_text;

    const std::string time_of_day = "10:10:10";
    const std::string figure = rendered_figure(time_of_day);
    // One byte for each pixel of the 320 x 200 screen.
    ASSERT_EQ(figure.size(), 64000U);
    run_options options;
    options.directory = directory.path();
    // The run writes to the very file that the viewer is already showing, so the figure has to
    // reach the window through the viewer's own update.
    options.environment["SHAPEGEN_SCREEN"] = (directory / "screen").string();
    options.unset_environment = {"DISPLAY", "WAYLAND_DISPLAY"};
    // The clock is pinned to the time that the expected figure was rendered for; with another time
    // the two pictures could differ.
    pin_clock(options, time_of_day);
    EXPECT_EQ(run_program(shapegen_binary(), options).exit_status, 0);

    // The client area and the frame around it, once the manager has framed it.
    std::string window = x_tool(xdotool, server.display, {"search", "--name", "SHAPEGEN screen"});
    // xdotool prints one window id to a line; the first is kept.
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty()) << "the viewer's window is not found";
    rectangle client;
    std::vector<int> extents;
    picture_check check;
    screenshot shot;
    const auto framing = std::chrono::steady_clock::now();
    // The frame and the new picture both arrive in their own time, so geometry, screenshot and
    // comparison are taken afresh each round until they agree or 20 seconds have passed.
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        extents = numbers_in(x_tool(xprop, server.display, {"-id", window, "_NET_FRAME_EXTENTS"}));
        std::istringstream geometry(x_tool(xwininfo, server.display, {"-id", window}));
        for (std::string line; std::getline(geometry, line);) {
            // A line without a colon is parsed from its start, as npos + 1 is 0; the value is used
            // only if a label below matches.
            const int value = std::atoi(line.substr(line.find(':') + 1).c_str());
            // xwininfo also prints a position relative to the parent, which is the frame here; the
            // screenshot needs the absolute one.
            if (line.find("Absolute upper-left X:") != std::string::npos) client.x = value;
            if (line.find("Absolute upper-left Y:") != std::string::npos) client.y = value;
            if (line.find("Width:") != std::string::npos) client.width = value;
            if (line.find("Height:") != std::string::npos) client.height = value;
        }
        if (extents.size() != 4 || client.width <= 0 || client.height <= 0 ||
            !take_screenshot(server.display, shot, error)) {
            // Goes on to the loop's condition, not straight to its top, so the time limit holds
            // for failed rounds too.
            continue;
        }
        check = check_exact_picture(shot, figure, client.x, client.y, client.width,
                                    client.height);
    } while ((extents.size() != 4 || check.compared == 0 || check.mismatches != 0) &&
             std::chrono::steady_clock::now() - framing < std::chrono::seconds(20));
    ASSERT_EQ(extents.size(), 4U) << "openbox gave the window no frame";
    // The extents come in the order left, right, top, bottom, so index 2 is the top edge.
    EXPECT_GT(extents[2], 0) << "a title bar above the picture";
    EXPECT_EQ(check.mismatches, 0)
        << check.first_mismatch << "; the client area " << client.width << " x " << client.height
        << " at " << client.x << ", " << client.y;
    EXPECT_GT(check.figure_compared, 0);

    if (const char* out = std::getenv("SHAPEGEN_VIEWER_SCREENSHOT"); out != nullptr) {
        // Widens the client area by the extents: a client of 640 x 480 at 100, 120 with extents
        // {1, 1, 20, 5} gives a frame of 642 x 505 at 99, 100.
        const rectangle frame{client.x - extents[0], client.y - extents[2],
                              client.width + extents[0] + extents[1],
                              client.height + extents[2] + extents[3]};
        // The loops below read the screenshot at every point of the frame, so it must lie wholly
        // on the screen.
        ASSERT_TRUE(frame.x >= 0 && frame.y >= 0 && frame.x + frame.width <= shot.width &&
                    frame.y + frame.height <= shot.height);
        std::basic_string<std::uint8_t> rgb;
        for (int y = frame.y; y < frame.y + frame.height; ++y) {
            for (int x = frame.x; x < frame.x + frame.width; ++x) {
                const std::uint32_t pixel = shot.at(x, y);
                // Pixels are 0xRRGGBB and each cast keeps the low byte: 0xFCA854 is stored as FC,
                // A8, 54.
                rgb += static_cast<std::uint8_t>(pixel >> 16);
                rgb += static_cast<std::uint8_t>(pixel >> 8);
                rgb += static_cast<std::uint8_t>(pixel);
            }
        }
        EXPECT_TRUE(write_rgb_png(out, frame.width, frame.height, rgb.data(), error)) << error;
    }

    // Stopped here as well as in the destructor, to check that the viewer answers SIGTERM with a
    // normal exit of status 0.
    EXPECT_EQ(stop_background(viewer, SIGTERM, 10), 0);
}

}  // namespace
