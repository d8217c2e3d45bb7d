// The program's own window and the viewer's full screen on desktops with a
// window manager or a compositor and another window already open: sway
// (native Wayland and XWayland) and openbox on Xvfb. Each must show the
// figure over the whole output and nothing else.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/screen_helpers.h"
#include "window/desktops.h"

namespace {

using namespace screen_test;

// Both sides of the comparison use this time: the expected figure is rendered from it and each run
// gets it as its pinned clock. With two different times the pictures could not be expected to
// agree.
const std::string time_of_day = "10:31:07";

// Takes screenshots until the whole area shows the indexes, or the time is
// up; the last check is returned.
picture_check wait_for_whole_picture(const std::function<bool(screenshot&, std::string&)>& take,
                                     const std::string& indexes, int width, int height,
                                     double seconds = 10) {
    const auto start = std::chrono::steady_clock::now();
    picture_check check;
    do {
        screenshot shot;
        std::string error;
        if (!take(shot, error)) {
            check = {};
            check.mismatches = -1;
            check.first_mismatch = error;
        } else if (shot.width != width || shot.height != height) {
            check = {};
            check.mismatches = -1;
            check.first_mismatch =
                "screenshot of " + std::to_string(shot.width) + " x " + std::to_string(shot.height);
        } else {
            check = check_exact_picture(shot, indexes, 0, 0, width, height);
            if (check.mismatches == 0) return check;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (seconds_since(start) < seconds);
    return check;
}

// Takes screenshots until the whole area no longer shows the indexes alone
// (a window came back from full screen); false if it still does at the end.
bool wait_for_whole_picture_to_go(const std::function<bool(screenshot&, std::string&)>& take,
                                  const std::string& indexes, int width, int height) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        screenshot shot;
        std::string error;
        if (take(shot, error) &&
            check_exact_picture(shot, indexes, 0, 0, width, height).mismatches != 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Something other than black is on the screen: the other window is up.
bool wait_for_something_shown(const std::function<bool(screenshot&, std::string&)>& take) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        screenshot shot;
        std::string error;
        if (take(shot, error)) {
            // Relies on an empty desktop being all zero pixels, so that the first other value must
            // come from a window.
            for (const std::uint32_t pixel : shot.pixels) {
                if (pixel != 0) return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A sway session with one output and a viewer already tiled on it, as the background for each
// test. SetUp goes from the files to the compositor, then to the other viewer, and returns only
// once that viewer can be seen. A later match over the whole output therefore shows that the new
// window covers it.
class OnSway : public ::testing::Test {
protected:
    static constexpr int width = 1280;
    static constexpr int height = 960;

    void SetUp() override {
        if (!sway_installed()) GTEST_SKIP() << "sway, grim or Xwayland is not installed";
        figure_ = rendered_figure(time_of_day);
        // An assertion that ends SetUp, because the figure file and the picture checks are built
        // from these 64000 indexes.
        ASSERT_EQ(figure_.size(), 64000U);
        write_file(directory_ / "other", screen_image(19, pattern_pixels()));
        write_file(directory_ / "figure", screen_image(19, figure_));
        std::string error;
        ASSERT_TRUE(start_sway(directory_.path(), width, height, session_, error)) << error;
        // Another window, tiled, already open: a viewer with a pattern.
        other_ =
            start_background(viewer_in(session_), {"show", (directory_ / "other").string()},
                             wayland_client_environment(session_), {"DISPLAY"}, session_.as_user);
        ASSERT_TRUE(wait_for_output(other_, "showing", 20)) << other_.output_text;
        // The viewer's own message comes from the client's side; this waits until the compositor
        // has put its window on the output.
        ASSERT_TRUE(wait_for_something_shown(take_)) << "the other window is not shown";
    }

    void TearDown() override {
        stop_background(other_, SIGTERM, 10);
        stop_sway(session_);
    }

    temp_dir directory_;
    sway_session session_;
    background_program other_;
    std::string figure_;
    // Holds this and reads session_ at each call, so it can be set up here before SetUp has
    // started the session.
    std::function<bool(screenshot&, std::string&)> take_ = [this](screenshot& shot,
                                                                  std::string& error) {
        return take_sway_screenshot(session_, shot, error);
    };
};

struct client_case {
    const char* name;
    bool wayland;  // else XWayland
};

const client_case clients[] = {{"native Wayland", true}, {"XWayland", false}};

TEST_F(OnSway, TheProgramsWindowCoversTheOutputAndHidesTheOtherWindow) {
    for (const auto& c : clients) {
        SCOPED_TRACE(c.name);
        // One directory for each client, run-w and run-x, so that the second run does not start
        // among the files of the first.
        const auto run_directory = directory_ / (std::string("run-") + (c.wayland ? "w" : "x"));
        std::filesystem::create_directory(run_directory);
        hand_over(session_);
        auto environment = c.wayland ? wayland_client_environment(session_)
                                     : xwayland_client_environment(session_);
        for (const auto& [name, value] : pinned_clock(time_of_day)) environment[name] = value;
        // The run is held at its key prompt, with its window open, until end_held_run. The
        // variable of the other display system is unset for it, so that each case can reach only
        // the display it names.
        held_run run;
        ASSERT_TRUE(start_held_run(shapegen_in(directory_.path()), run_directory, environment,
                                   {"SHAPEGEN_SCREEN", c.wayland ? "DISPLAY" : "WAYLAND_DISPLAY"},
                                   session_.as_user, run))
            << run.output;
        // The figure is on view once the key prompt is out. Through XWayland
        // the run can know only that the X server has shown its window; sway
        // puts that on the output a moment later, later still on a busy
        // machine.
        const picture_check check =
            wait_for_whole_picture(take_, figure_, width, height, c.wayland ? 0 : 10);
        EXPECT_EQ(check.mismatches, 0) << check.first_mismatch;
        // No mismatches would also be the result of comparing nothing, so some of the figure must
        // have been compared.
        EXPECT_GT(check.figure_compared, 0);
        EXPECT_EQ(end_held_run(run), 1);
    }
}

// All four cases share one session and one other window, so each viewer has to be stopped before
// the next case starts.
TEST_F(OnSway, TheViewersFullScreenCoversTheOutput) {
    struct viewer_case {
        const char* name;
        bool wayland;
        bool alt_enter;  // else started with --fullscreen
    };
    // Keys go to Wayland clients through wtype's virtual keyboard, and to X
    // clients through xdotool. The virtual keyboard leaves its own keymap
    // behind in XWayland, under which xdotool's keys come out wrong: the X
    // client is typed to first.
    const viewer_case cases[] = {
        {"native Wayland, --fullscreen", true, false},
        {"XWayland, --fullscreen", false, false},
        {"XWayland, Alt+Enter", false, true},
        {"native Wayland, Alt+Enter", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto typist = find_program(c.wayland ? "wtype" : "xdotool");
        // Without the typing tool only the Alt+Enter cases are passed over; those with
        // --fullscreen need no keys and still run.
        if (c.alt_enter && typist.empty()) continue;
        std::vector<std::string> arguments = {"show", (directory_ / "figure").string()};
        if (!c.alt_enter) arguments.push_back("--fullscreen");
        const auto environment = c.wayland ? wayland_client_environment(session_)
                                           : xwayland_client_environment(session_);
        background_program viewer =
            start_background(viewer_in(session_), arguments, environment,
                             {c.wayland ? "DISPLAY" : "WAYLAND_DISPLAY"}, session_.as_user);
        ASSERT_TRUE(wait_for_output(viewer, "showing", 20)) << viewer.output_text;
        // The typing tool gets the viewer's own environment and user, and so reaches the same
        // display. The whole result is returned because some callers need the exit status and one
        // needs the output.
        auto run_typist = [&](const std::vector<std::string>& arguments_of_typist) {
            run_options options;
            options.arguments = arguments_of_typist;
            options.environment = environment;
            options.in_child = session_.as_user;
            return run_program(typist, options);
        };
        // Stays empty for Wayland. The lambda below captures it by reference, so it sees the id
        // that is found later, before the first key press.
        std::string x_window;
        // The virtual keyboard is new to the seat each time: the keys wait
        // until the window has taken it up.
        auto alt_enter = [&]() {
            // wtype waits 300 ms, presses Alt, types Return and lets Alt go; it types to whatever
            // has the focus. xdotool names its window instead.
            return c.wayland ? run_typist({"-s", "300", "-M", "alt", "-k", "Return", "-m", "alt"})
                                   .exit_status
                             : run_typist({"key", "--window", x_window, "alt+Return"}).exit_status;
        };
        if (c.alt_enter) {
            // The keys must reach this viewer and not the other one, which also runs
            // shapegen-screen. The pattern ends in the name of the file it shows, "figure", where
            // the other shows "other".
            ASSERT_TRUE(focus_sway_window(session_, "SHAPEGEN screen: .*figure"));
            if (!c.wayland) {
                // With --sync the search waits until a window matches, so a window that is mapped
                // late is still found.
                x_window = run_typist({"search", "--sync", "--name", "SHAPEGEN screen: .*figure"})
                               .standard_output;
                // The search prints one id to a line. Only the first is kept, without its line
                // break: "123\n456\n" gives "123".
                x_window = x_window.substr(0, x_window.find('\n'));
                ASSERT_FALSE(x_window.empty()) << "the viewer's window is not found";
            }
            EXPECT_EQ(alt_enter(), 0);
        }
        // Waits up to the default ten seconds, since neither the viewer's message nor the key
        // press says that the compositor has finished the change to full screen.
        const picture_check check = wait_for_whole_picture(take_, figure_, width, height);
        EXPECT_EQ(check.mismatches, 0) << check.first_mismatch;
        EXPECT_GT(check.figure_compared, 0);
        if (c.alt_enter) {
            // Alt+Enter again: back in its tile, beside the other window.
            EXPECT_EQ(alt_enter(), 0);
            // The same keys must undo the full screen. Any difference from the full picture ends
            // the wait, so this does not check where the tile lies.
            EXPECT_TRUE(wait_for_whole_picture_to_go(take_, figure_, width, height))
                << "still full screen";
        }
        if (c.alt_enter && c.wayland) {
            EXPECT_EQ(run_typist({"-s", "300", "-k", "Escape"}).exit_status, 0);
            // Signal 0 delivers nothing, so an exit with status 0 within the ten seconds has to
            // come from the Escape key.
            EXPECT_EQ(stop_background(viewer, 0, 10), 0) << "Escape quits";
        } else {
            // A program killed by SIGTERM would not exit with 0: the viewer is expected to catch
            // the signal and quit in order.
            EXPECT_EQ(stop_background(viewer, SIGTERM, 10), 0);
        }
    }
}

struct monitor_case {
    const char* name;
    bool wayland;  // else XWayland
    const char* monitor;  // null: the X server's own name of the second output
};

const monitor_case second_output[] = {
    {"native Wayland, by number", true, "2"},
    {"native Wayland, by name", true, "HEADLESS-2"},
    {"XWayland, by number", false, "2"},
    {"XWayland, by the compositor's name", false, "HEADLESS-2"},
    {"XWayland, by the X server's name", false, nullptr},
};

// An output at scale 2: the window's buffer and the scale it is given agree,
// so that the figure still covers the whole output.
TEST(OnScaledSway, TheProgramsWindowCoversTheOutputAtScale2) {
    if (!sway_installed()) GTEST_SKIP() << "sway, grim or Xwayland is not installed";
    constexpr int width = 1280;
    constexpr int height = 960;
    const std::string figure = rendered_figure(time_of_day);
    ASSERT_EQ(figure.size(), 64000U);
    temp_dir directory;
    sway_session session;
    std::string error;
    ASSERT_TRUE(start_sway(directory.path(), width, height, session, error, 1, 2)) << error;
    const auto run_directory = directory / "run";
    std::filesystem::create_directory(run_directory);
    hand_over(session);
    auto environment = wayland_client_environment(session);
    for (const auto& [name, value] : pinned_clock(time_of_day)) environment[name] = value;
    held_run run;
    ASSERT_TRUE(start_held_run(shapegen_in(directory.path()), run_directory, environment,
                               {"SHAPEGEN_SCREEN", "DISPLAY"}, session.as_user, run))
        << run.output;
    const picture_check check = wait_for_whole_picture(
        [&session](screenshot& shot, std::string& message) {
            return take_sway_screenshot(session, shot, message);
        },
        figure, width, height, 0);
    EXPECT_EQ(check.mismatches, 0) << check.first_mismatch;
    EXPECT_GT(check.figure_compared, 0);
    EXPECT_EQ(end_held_run(run), 1);
    stop_sway(session);
}

// A kiosk compositor: cage, whose application (here one without a window of
// its own, as a controller is) runs the steps. The run's window must be put
// on view and let go there as on any desktop, and the run end with its
// records. (Screenshots of a full-screen window on cage's headless output
// come out black, so the picture itself is checked on sway.)
class OnCage : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cage_installed()) GTEST_SKIP() << "cage or grim is not installed";
        std::string error;
        ASSERT_TRUE(start_cage(directory_.path(), {"/bin/sleep", "600"}, session_, error)) << error;
    }

    void TearDown() override { stop_sway(session_); }

    temp_dir directory_;
    sway_session session_;
};

TEST_F(OnCage, TheProgramCompletesTheRunInItsOwnWindow) {
    const auto run_directory = directory_ / "run";
    std::filesystem::create_directory(run_directory);
    hand_over(session_);
    run_options options;
    options.directory = run_directory;
    options.environment = wayland_client_environment(session_);
    options.unset_environment = {"SHAPEGEN_SCREEN", "DISPLAY"};
    options.in_child = session_.as_user;
    options.timeout_seconds = 20;
    const run_result result = run_program(shapegen_in(directory_.path()), options);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.standard_error, "");
    EXPECT_GE(read_file(run_directory / "CONTROL.DTA").size(), 20U);
}

// Two outputs side by side, HEADLESS-1 and HEADLESS-2, the other window on
// the first (the focused one). A window for the second must cover it and
// leave the first as it was.
class OnSwayWithTwoOutputs : public ::testing::Test {
protected:
    static constexpr int width = 1280;
    static constexpr int height = 960;

    void SetUp() override {
        if (!sway_installed()) GTEST_SKIP() << "sway, grim or Xwayland is not installed";
        figure_ = rendered_figure(time_of_day);
        ASSERT_EQ(figure_.size(), 64000U);
        write_file(directory_ / "other", screen_image(19, pattern_pixels()));
        write_file(directory_ / "figure", screen_image(19, figure_));
        std::string error;
        ASSERT_TRUE(start_sway(directory_.path(), width, height, session_, error, 2)) << error;
        // Which output has the focus at the start is sway's choice: sway 1.7
        // gives it to HEADLESS-1, sway 1.10 to HEADLESS-2.
        ASSERT_TRUE(run_sway_command(session_, "focus output HEADLESS-1"));
        other_ =
            start_background(viewer_in(session_), {"show", (directory_ / "other").string()},
                             wayland_client_environment(session_), {"DISPLAY"}, session_.as_user);
        ASSERT_TRUE(wait_for_output(other_, "showing", 20)) << other_.output_text;
        ASSERT_TRUE(wait_for_something_shown(take_first_)) << "the other window is not shown";
        x_names_ = x_monitor_names(session_);
        ASSERT_EQ(x_names_.size(), 2U) << "xrandr lists no two monitors";
        // The first output as it stays: the other window, drawn.
        const auto start = std::chrono::steady_clock::now();
        screenshot previous;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            std::string ignored;
            if (take_first_(first_output_, ignored) && first_output_.width == width &&
                first_output_.pixels == previous.pixels) {
                break;
            }
            previous = first_output_;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    void TearDown() override {
        stop_background(other_, SIGTERM, 10);
        stop_sway(session_);
    }

    // The client's environment: on XWayland the session's Wayland display is
    // there as well, as in a sway session.
    std::map<std::string, std::string> client_environment(bool wayland) const {
        auto environment =
            wayland ? wayland_client_environment(session_) : xwayland_client_environment(session_);
        environment["WAYLAND_DISPLAY"] = session_.wayland_display;
        return environment;
    }

    void expect_viewer_on_second_output(bool wayland);

    std::string monitor_of(const monitor_case& c) const {
        return c.monitor != nullptr ? c.monitor : x_names_[1];
    }

    // For XWayland the Wayland display is not unset, in keeping with client_environment(), which
    // has just put it there. SHAPEGEN_SCREEN goes in both cases, so that a setting from the
    // tester's shell cannot change the run.
    static std::vector<std::string> unset_for(bool wayland) {
        if (wayland) return {"SHAPEGEN_SCREEN", "DISPLAY"};
        return {"SHAPEGEN_SCREEN"};
    }

    // What is wrong with the outputs: the figure over the whole second one,
    // the first one as it was.
    std::string outputs_problem() {
        // The second output is checked first: once the figure covers it, the window has arrived
        // and the first output can be expected to come to rest. An empty result means that both
        // are right, so callers compare with "" and a failure prints the reason.
        const picture_check check = wait_for_whole_picture(take_second_, figure_, width, height);
        if (check.mismatches != 0 || check.figure_compared == 0) {
            return "HEADLESS-2: " + check.first_mismatch;
        }
        // The first output may pass through a moment of change while the
        // window finds its output (through XWayland it is mapped where the
        // focus is, then moved): it must come back as it was.
        const auto start = std::chrono::steady_clock::now();
        std::string problem;
        // Keeps only the problem of the latest try, and returns at the first screenshot equal to
        // the reference. A lasting change is reported after ten seconds.
        do {
            screenshot first;
            std::string error;
            if (!take_first_(first, error)) {
                problem = error;
            } else if (first.pixels != first_output_.pixels) {
                problem = "HEADLESS-1 changed";
            } else {
                return "";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (seconds_since(start) < 10);
        return problem;
    }

    temp_dir directory_;
    sway_session session_;
    background_program other_;
    std::string figure_;
    screenshot first_output_;
    std::vector<std::string> x_names_;  // the X server's, from left to right
    // Each of the two functions names its output, so a picture on the wrong one cannot pass for
    // the right one.
    std::function<bool(screenshot&, std::string&)> take_first_ = [this](screenshot& shot,
                                                                        std::string& error) {
        return take_sway_screenshot(session_, shot, error, "HEADLESS-1");
    };
    std::function<bool(screenshot&, std::string&)> take_second_ = [this](screenshot& shot,
                                                                         std::string& error) {
        return take_sway_screenshot(session_, shot, error, "HEADLESS-2");
    };
};

TEST_F(OnSwayWithTwoOutputs, TheProgramsWindowCoversTheOutputOfShapegenMonitor) {
    int run_number = 0;
    for (const auto& c : second_output) {
        SCOPED_TRACE(c.name);
        const auto run_directory = directory_ / ("run-" + std::to_string(++run_number));
        std::filesystem::create_directory(run_directory);
        hand_over(session_);
        auto environment = client_environment(c.wayland);
        environment["SHAPEGEN_MONITOR"] = monitor_of(c);
        for (const auto& [name, value] : pinned_clock(time_of_day)) environment[name] = value;
        held_run run;
        if (!start_held_run(shapegen_in(directory_.path()), run_directory, environment,
                            unset_for(c.wayland), session_.as_user, run)) {
            ADD_FAILURE() << "the run did not reach its key prompt: " << run.output;
            end_held_run(run);
            continue;
        }
        EXPECT_EQ(outputs_problem(), "");
        EXPECT_EQ(end_held_run(run), 1);
    }
}

// The viewer's full screen with --monitor, for the cases of one client kind.
// Native Wayland and XWayland are two tests, one for each kind of client.
void OnSwayWithTwoOutputs::expect_viewer_on_second_output(bool wayland) {
    for (const auto& c : second_output) {
        if (c.wayland != wayland) continue;
        SCOPED_TRACE(c.name);
        background_program viewer = start_background(
            viewer_in(session_),
            {"show", (directory_ / "figure").string(), "--fullscreen", "--monitor", monitor_of(c)},
            client_environment(c.wayland), unset_for(c.wayland), session_.as_user);
        if (!wait_for_output(viewer, "showing", 20)) {
            ADD_FAILURE() << "the viewer did not start: " << viewer.output_text;
            stop_background(viewer, SIGTERM, 10);
            continue;
        }
        EXPECT_EQ(outputs_problem(), "");
        EXPECT_EQ(stop_background(viewer, SIGTERM, 10), 0);
    }
}

TEST_F(OnSwayWithTwoOutputs, TheViewersFullScreenCoversTheOutputOfMonitorOnWayland) {
    expect_viewer_on_second_output(true);
}

TEST_F(OnSwayWithTwoOutputs, TheViewersFullScreenCoversTheOutputOfMonitorThroughXWayland) {
    expect_viewer_on_second_output(false);
}

TEST_F(OnSwayWithTwoOutputs, AMonitorThatIsNotThereIsADisplayWithoutTheMode) {
    struct missing_case {
        const char* name;
        bool wayland;
        const char* monitor;
        std::string displays;  // as the message lists them
    };
    const std::string wayland_displays = "1 (HEADLESS-1), 2 (HEADLESS-2)";
    // The X server's names, then the compositor's where they differ.
    auto x_display = [this](std::size_t index) {
        const std::string compositor_name = "HEADLESS-" + std::to_string(index + 1);
        return x_names_[index] == compositor_name ? x_names_[index]
                                                  : x_names_[index] + ", " + compositor_name;
    };
    const std::string xwayland_displays = "1 (" + x_display(0) + "), 2 (" + x_display(1) + ")";
    const missing_case cases[] = {
        {"native Wayland, a third", true, "3", wayland_displays},
        {"native Wayland, 0", true, "0", wayland_displays},
        {"native Wayland, an X server's name", true, "XWAYLAND1", wayland_displays},
        {"XWayland, a name not there", false, "HDMI-A-1", xwayland_displays},
    };
    int run_number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run_directory = directory_ / ("missing-" + std::to_string(++run_number));
        std::filesystem::create_directory(run_directory);
        hand_over(session_);
        run_options options;
        options.directory = run_directory;
        options.environment = client_environment(c.wayland);
        options.environment["SHAPEGEN_MONITOR"] = c.monitor;
        options.unset_environment = unset_for(c.wayland);
        options.in_child = session_.as_user;
        const run_result run = run_program(shapegen_in(directory_.path()), options);
        const std::string reason =
            "no display \"" + std::string(c.monitor) + "\"; the displays are " + c.displays + "\n";
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.standard_output,
                  "\r\nIllegal function call in module SHAPEGEN at address 1A2F:0210\r\n");
        EXPECT_EQ(run.standard_error, "shapegen: SHAPEGEN_MONITOR: " + reason);
        EXPECT_FALSE(std::filesystem::exists(run_directory / "CONTROL.DTA"));

        // The viewer, on a FILE that it would otherwise create.
        options.arguments = {"show", (run_directory / "screen").string(), "--fullscreen",
                             "--monitor", c.monitor};
        const run_result viewer = run_program(viewer_in(session_), options);
        EXPECT_EQ(viewer.exit_status, 1);
        EXPECT_EQ(viewer.standard_error, "shapegen-screen: --monitor: " + reason);
        EXPECT_FALSE(std::filesystem::exists(run_directory / "screen")) << "makes no file";
    }
}

// The same background on plain X11: Xvfb, then openbox, then the other viewer, each needing the
// one before it. Nothing here switches users, so the programs run as the test itself does.
class OnOpenbox : public ::testing::Test {
protected:
    // A 5:4 screen where the sway outputs are 4:3, so the figure is placed in an area of another
    // shape.
    static constexpr int width = 1280;
    static constexpr int height = 1024;

    void SetUp() override {
        if (!xvfb_installed() || !openbox_installed()) {
            GTEST_SKIP() << "Xvfb, xwd or openbox is not installed";
        }
        figure_ = rendered_figure(time_of_day);
        ASSERT_EQ(figure_.size(), 64000U);
        write_file(directory_ / "other", screen_image(19, pattern_pixels()));
        write_file(directory_ / "figure", screen_image(19, figure_));
        std::string error;
        ASSERT_TRUE(start_xvfb(width, height, server_, error)) << error;
        ASSERT_TRUE(start_openbox(server_, directory_.path(), openbox_, error)) << error;
        // WAYLAND_DISPLAY and SDL_VIDEODRIVER are unset because a tester's own desktop may set
        // them, and SDL could then open the window there instead of on Xvfb.
        other_ = start_background(
            shapegen_screen_binary(), {"show", (directory_ / "other").string()},
            {{"DISPLAY", server_.display}}, {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
        ASSERT_TRUE(wait_for_output(other_, "showing", 20)) << other_.output_text;
        ASSERT_TRUE(wait_for_something_shown(take_)) << "the other window is not shown";
    }

    void TearDown() override {
        // Stops in the reverse order of the start, so that each program still has the display it
        // depends on while it ends.
        stop_background(other_, SIGTERM, 10);
        stop_openbox(openbox_);
        stop_xvfb(server_);
    }

    temp_dir directory_;
    xvfb_server server_;
    // No process yet; start_openbox fills it in. After a skipped SetUp, TearDown passes on this
    // -1.
    pid_t openbox_ = -1;
    background_program other_;
    std::string figure_;
    std::function<bool(screenshot&, std::string&)> take_ = [this](screenshot& shot,
                                                                  std::string& error) {
        return take_screenshot(server_.display, shot, error);
    };
};

TEST_F(OnOpenbox, TheProgramsWindowCoversTheScreenAndHidesTheOtherWindow) {
    const auto run_directory = directory_ / "run";
    std::filesystem::create_directory(run_directory);
    auto environment = pinned_clock(time_of_day);
    environment["DISPLAY"] = server_.display;
    held_run run;
    // The empty braces stand for the hook that runs in the child, as nothing has to be done there.
    ASSERT_TRUE(start_held_run(shapegen_binary(), run_directory, environment,
                               {"SHAPEGEN_SCREEN", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, {}, run))
        << run.output;
    // With 0 seconds there is a single screenshot: once the key prompt is out, the figure must
    // already cover the screen.
    const picture_check check = wait_for_whole_picture(take_, figure_, width, height, 0);
    EXPECT_EQ(check.mismatches, 0) << check.first_mismatch;
    EXPECT_GT(check.figure_compared, 0);
    EXPECT_EQ(end_held_run(run), 1);
}

TEST_F(OnOpenbox, TheViewersFullScreenCoversTheScreen) {
    struct viewer_case {
        const char* name;
        bool alt_enter;  // else started with --fullscreen
    };
    const viewer_case cases[] = {{"--fullscreen", false}, {"Alt+Enter", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.alt_enter && find_program("xdotool").empty()) continue;
        std::vector<std::string> arguments = {"show", (directory_ / "figure").string()};
        if (!c.alt_enter) arguments.push_back("--fullscreen");
        background_program viewer =
            start_background(shapegen_screen_binary(), arguments, {{"DISPLAY", server_.display}},
                             {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
        ASSERT_TRUE(wait_for_output(viewer, "showing", 20)) << viewer.output_text;
        // Gives the tool's output, or an empty string when it failed. A failed search therefore
        // ends at the assertion below, and a key press that had no effect shows up in the picture
        // check after it.
        auto xdotool = [&](const std::vector<std::string>& arguments_of_xdotool) {
            run_options options;
            options.arguments = arguments_of_xdotool;
            options.environment = {{"DISPLAY", server_.display}};
            const run_result result = run_program(find_program("xdotool"), options);
            return result.exit_status == 0 ? result.standard_output : std::string();
        };
        std::string window;
        if (c.alt_enter) {
            window = xdotool({"search", "--sync", "--name", "SHAPEGEN screen: .*figure"});
            window = window.substr(0, window.find('\n'));
            ASSERT_FALSE(window.empty()) << "the viewer's window is not found";
            // Waits until the window manager has made the window active, so that the keys do not
            // come before the focus.
            xdotool({"windowactivate", "--sync", window});
            xdotool({"key", "--window", window, "alt+Return"});
        }
        // The change to full screen goes through the window manager and takes a moment, hence the
        // default wait and not 0.
        const picture_check check = wait_for_whole_picture(take_, figure_, width, height);
        EXPECT_EQ(check.mismatches, 0) << check.first_mismatch;
        EXPECT_GT(check.figure_compared, 0);
        if (c.alt_enter) {
            // The second press must bring the window back to its former size, which uncovers part
            // of the screen.
            xdotool({"key", "--window", window, "alt+Return"});
            EXPECT_TRUE(wait_for_whole_picture_to_go(take_, figure_, width, height))
                << "still full screen";
        }
        EXPECT_EQ(stop_background(viewer, SIGTERM, 10), 0);
    }
}

}  // namespace
