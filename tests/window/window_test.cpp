// SHAPEGEN's own window and the screen viewer in real windows under Xvfb,
// and the runs that find no display at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/host/picture_fit.h"
#include "support/process.h"
#include "support/record_bytes.h"
#include "support/screen_helpers.h"
#include "window/xvfb.h"

namespace {

using namespace screen_test;

// The first 20 bytes of the control record after a figure, check flag clear.
const std::string figure_control = control_record_bytes(false, false);

// Changes a screen file in place, as a controller does: everything first,
// then the change counter.
void change_screen_in_place(const std::filesystem::path& path, const std::string& image) {
    // The counter is taken from the file as it stands, so the new value is one more than what a
    // viewer last saw, whatever counter the given image carries.
    const std::string current = read_file(path);
    std::string changed = image;
    put_u32(changed, counter_offset, get_u32(current, counter_offset) + 1);
    // Opening for both reading and writing neither truncates nor replaces the file, so a viewer
    // that already has it open keeps looking at the same one.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // The bytes behind the counter go first. A viewer that reacts to the counter would otherwise
    // draw old pixels under a new count.
    file.seekp(static_cast<std::streamoff>(counter_offset + 4));
    file.write(changed.data() + counter_offset + 4,
               static_cast<std::streamsize>(changed.size() - counter_offset - 4));
    // The seek also pushes out what the stream still buffers, so the first write reaches the file
    // before this one. The second write covers the bytes in front of the counter and ends with the
    // counter itself.
    file.seekp(0);
    file.write(changed.data(), static_cast<std::streamsize>(counter_offset + 4));
}

// The fixture owns at most one server at a time. A test calls start_server first, hands
// display_environment() to the programs it runs and compares what they draw through
// wait_for_picture. A test may call start_server again for another size or other options.
class OnXvfb : public ::testing::Test {
protected:
    // This runs after a skipped or failed test too. stop_xvfb passes over a pid that is not
    // positive and an empty folder name, so a test that started no server needs no case of its
    // own.
    void TearDown() override { stop_xvfb(server_); }

    // A run held in the error report's key wait, its window over the whole
    // 1920 x 1200 server, checked by screenshot.
    void expect_figure_over_the_desktop_in_key_wait();

    // Starts the server; the test is skipped where Xvfb is not installed.
    bool start_server(int width, int height, const std::vector<std::string>& options = {}) {
        // False comes back for a missing tool and also for a failed start. In the second case
        // EXPECT_TRUE has already recorded a failure, and a skip by the caller afterwards does not
        // turn that into a pass.
        if (!xvfb_installed()) {
            return false;
        }
        // start_xvfb overwrites the pid and folder in server_, so a server from an earlier round
        // of a loop has to be stopped before they are lost.
        stop_xvfb(server_);
        std::string error;
        EXPECT_TRUE(start_xvfb(width, height, server_, error, options)) << error;
        return server_.pid > 0;
    }

    // Takes screenshots until the picture matches or the time is up; the
    // last check is returned.
    picture_check wait_for_picture(const std::string& indexes, int area_x, int area_y,
                                   int area_width, int area_height,
                                   double seconds = 10) {
        const auto start = std::chrono::steady_clock::now();
        picture_check check;
        // The condition stands at the end, so at least one screenshot is checked even with seconds
        // = 0. Callers use 0 where the picture must already be there.
        do {
            screenshot shot;
            std::string error;
            if (!take_screenshot(server_.display, shot, error)) {
                check.first_mismatch = error;
                // A count of -1 keeps a failed screenshot apart from a match, which is 0, and
                // first_mismatch then carries the reason. The loop still tries again until the
                // time is up.
                check.mismatches = -1;
            } else {
                check = check_exact_picture(shot, indexes, area_x, area_y, area_width, area_height);
                if (check.mismatches == 0) return check;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (seconds_since(start) < seconds);
        return check;
    }

    std::map<std::string, std::string> display_environment() const {
        return {{"DISPLAY", server_.display}};
    }

    // Filled by start_server. Its display name is what display_environment() and the screenshots
    // use.
    xvfb_server server_;
};

// Checks the helper that the window tests rest on: a started server must be a direct child, answer
// screenshots and leave nothing behind, and a refused start must give the server's own words.
TEST(XvfbStarter, GivesTheServerAsItsOwnChildOrSaysWhyNot) {
    if (!xvfb_installed()) GTEST_SKIP() << "Xvfb is not installed";
    struct starter_case {
        const char* name;
        std::vector<std::string> options;
        const char* error;  // empty: the server starts
    };
    const starter_case cases[] = {
        {"one screen", {}, ""},
        {"a server without MIT-SHM", {"-extension", "MIT-SHM"}, ""},
        {"an option that the server refuses", {"-no-such-option"}, "Unrecognized option"},
    };
    for (const auto& c : cases) {
        // A fresh record for each case, so that the check for pid -1 after a failed start sees the
        // default value and nothing from the case before.
        xvfb_server server;
        std::string error;
        const bool started = start_xvfb(640, 480, server, error, c.options);
        // An empty expected error stands for a start that must succeed, so both sides of the
        // comparison are true for the first two cases and false for the refused option.
        EXPECT_EQ(started, std::string(c.error).empty()) << c.name << ": " << error;
        if (!started) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
            EXPECT_EQ(server.pid, -1) << c.name;
            continue;
        }
        // The kernel's name for the process shows that the pid belongs to Xvfb and not to a shell
        // around it. Otherwise the signal and the wait in stop_xvfb would reach the wrong process.
        EXPECT_EQ(read_file("/proc/" + std::to_string(server.pid) + "/comm"), "Xvfb\n")
            << c.name << ": the pid is the server's own";
        screenshot shot;
        EXPECT_TRUE(take_screenshot(server.display, shot, error)) << c.name << ": " << error;
        EXPECT_EQ(shot.width, 640) << c.name;
        EXPECT_EQ(shot.height, 480) << c.name;
        EXPECT_TRUE(std::all_of(shot.pixels.begin(), shot.pixels.end(),
                                [](std::uint32_t pixel) { return pixel == 0; }))
            << c.name << ": a black root window";
        // Both values are copied because stop_xvfb resets the record.
        const pid_t pid = server.pid;
        const std::filesystem::path directory = server.directory;
        stop_xvfb(server);
        // A child that still ran would give 0 here, and one that had ended without being waited
        // for would give its pid. Only a child already collected gives -1.
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << c.name << ": stopped and waited for";
        EXPECT_FALSE(std::filesystem::exists(directory)) << c.name << ": its folder removed";
    }
}

// Without a usable display the run must end with the BASIC-style error and no control record. A
// windowless video driver counts only when the caller names it, so a missing display cannot pass
// unnoticed as a successful run.
TEST(ProgramWindow, WithoutADisplayTheModeCannotBeSet) {
    struct display_case {
        const char* name;
        std::map<std::string, std::string> environment;
        bool runs;
    };
    const display_case cases[] = {
        {"no display server: no window without a display is taken instead", {}, false},
        {"a display that does not answer", {{"DISPLAY", ":59999"}}, false},
        {"offscreen asked for by name", {{"SDL_VIDEODRIVER", "offscreen"}}, true},
        {"dummy asked for by name", {{"SDL_VIDEODRIVER", "dummy"}}, true},
    };
    for (const auto& c : cases) {
        temp_dir directory;
        run_options options;
        options.directory = directory.path();
        options.environment = c.environment;
        // Values inherited from the desktop on which the tests run would otherwise choose the
        // output for the program.
        options.unset_environment = {"SHAPEGEN_SCREEN", "WAYLAND_DISPLAY"};
        // DISPLAY and SDL_VIDEODRIVER are taken away only where the case does not set them, so
        // that a case's own value is not removed again.
        if (c.environment.count("DISPLAY") == 0) options.unset_environment.push_back("DISPLAY");
        if (c.environment.count("SDL_VIDEODRIVER") == 0) {
            options.unset_environment.push_back("SDL_VIDEODRIVER");
        }
        const run_result result = run_program(shapegen_binary(), options);
        if (c.runs) {
            EXPECT_EQ(result.exit_status, 0) << c.name << ": " << result.standard_output;
            EXPECT_EQ(read_file(directory / "CONTROL.DTA").substr(0, 20), figure_control) << c.name;
        } else {
            EXPECT_EQ(result.exit_status, 1) << c.name;
            EXPECT_EQ(result.standard_output,
                      "\r\nIllegal function call in module SHAPEGEN at address 1A2F:0210\r\n")
                << c.name;
            // The run must stop before it writes its results, so a later step cannot mistake it
            // for a finished one.
            EXPECT_FALSE(std::filesystem::exists(directory / "CONTROL.DTA")) << c.name;
        }
    }
}

// The viewer makes a missing screen file when it can run, so this test names a file that does not
// exist and checks that the failed start leaves none behind.
TEST(Viewer, WithoutADisplayItExitsWithStatus1AndMakesNoFile) {
    const std::map<std::string, std::string> displays[] = {{}, {{"DISPLAY", ":59999"}}};
    for (const auto& environment : displays) {
        temp_dir directory;
        run_options options;
        options.arguments = {"show", (directory / "screen").string()};
        options.environment = environment;
        options.unset_environment = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
        // An empty map alone would let the tester's own DISPLAY through, so the first case has to
        // remove it.
        if (environment.empty()) options.unset_environment.push_back("DISPLAY");
        const run_result result = run_program(shapegen_screen_binary(), options);
        const std::string name = environment.empty() ? "no DISPLAY" : "DISPLAY :59999";
        EXPECT_EQ(result.exit_status, 1) << name;
        EXPECT_NE(result.standard_error.find("cannot open a window"), std::string::npos)
            << name << ": " << result.standard_error;
        EXPECT_FALSE(std::filesystem::exists(directory / "screen")) << name;
    }
}

// The plain case of a window run: it ends by itself without a key, prints nothing on standard
// output and writes the control record that follows a figure.
TEST_F(OnXvfb, TheProgramCompletesTheRunInItsOwnWindow) {
    if (!start_server(1024, 768)) GTEST_SKIP() << "Xvfb is not installed";
    temp_dir directory;
    run_options options;
    options.directory = directory.path();
    options.environment = display_environment();
    options.unset_environment = {"SHAPEGEN_SCREEN", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    const run_result result = run_program(shapegen_binary(), options);
    EXPECT_EQ(result.exit_status, 0) << result.standard_output << result.standard_error;
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(read_file(directory / "CONTROL.DTA").substr(0, 20), figure_control);
    EXPECT_EQ(read_file(directory / "RETURN.DTA"), "");
}

// The window's whole life on one connection to the server: no socket of its
// own beside xcb's, as asked once to learn whether the server answers.
TEST_F(OnXvfb, AWindowRunMakesOneConnectionToTheServer) {
    const std::filesystem::path strace = "/usr/bin/strace";
    if (!std::filesystem::exists(strace)) GTEST_SKIP() << "strace is not installed";
    if (!start_server(1024, 768)) GTEST_SKIP() << "Xvfb is not installed";
    temp_dir directory;
    run_options options;
    // The option -f follows threads and child processes too, and -o sends the trace to a file, so
    // that it does not mix with what the program prints.
    options.arguments = {"-f", "-o", (directory / "trace").string(), "-e", "trace=connect",
                         shapegen_binary().string()};
    options.directory = directory.path();
    options.environment = display_environment();
    options.unset_environment = {"SHAPEGEN_SCREEN", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    const run_result result = run_program(strace, options);
    const std::string trace = read_file(directory / "trace");
    // A failure together with an empty trace means that strace could not attach, as in a container
    // that forbids tracing. With anything in the trace, the exit status is judged below.
    if (result.exit_status != 0 && trace.empty()) GTEST_SKIP() << "strace cannot trace here";
    EXPECT_EQ(result.exit_status, 0) << result.standard_output << result.standard_error;
    EXPECT_EQ(read_file(directory / "CONTROL.DTA").substr(0, 20), figure_control);
    // Connections made: calls to the server's socket that succeeded.
    int connections = 0;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        // Both the socket's path and the result have to match. A line ending in ") = 0" counts,
        // while an attempt that ends in "= -1 ECONNREFUSED" or goes to another socket does not.
        if (line.find("/tmp/.X11-unix/X") != std::string::npos &&
            line.find(") = 0") != std::string::npos) {
            ++connections;
        }
    }
    EXPECT_EQ(connections, 1) << trace;
}

// A run that is itself stopped while it sets up its window (a job control
// stop, a debugger) keeps its display: the time it stood still is not the
// server's silence. What the server sent meanwhile is read first.
TEST_F(OnXvfb, ARunStoppedWhileItSetsUpItsWindowKeepsTheDisplay) {
    if (!start_server(1024, 768)) GTEST_SKIP() << "Xvfb is not installed";
    struct stop_case {
        const char* name;
        int stopped_after_ms;
    };
    // Longer than every bound on the server's answers (3 s).
    constexpr auto stopped_for = std::chrono::milliseconds(3500);
    const stop_case cases[] = {{"stopped 12 ms in", 12}, {"stopped 30 ms in", 30}};
    // Two moments are tried because the stop should fall into different stages of the set-up. The
    // delay is counted from the fork, so it includes the time until the program is loaded.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        const auto standard_error = directory / "standard-error";
        // The child is forked by hand because the test needs its pid while it runs, to stop it and
        // let it go on.
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(directory.path().c_str()) != 0) _exit(126);
            const int null = open("/dev/null", O_RDWR);
            // Standard error goes to a file, so nothing has to drain a pipe while the test sleeps,
            // and the text can be read after the run has ended.
            const int errors = open(standard_error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(errors, STDERR_FILENO);
            setenv("DISPLAY", server_.display.c_str(), 1);
            unsetenv("SHAPEGEN_SCREEN");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("SDL_VIDEODRIVER");
            // The program replaces the forked child directly, with no shell in between, so SIGSTOP
            // holds the program itself.
            execl(shapegen_binary().c_str(), "shapegen", nullptr);
            _exit(127);
        }
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(c.stopped_after_ms));
        // SIGSTOP cannot be caught or ignored, so the program gets no chance to prepare for the
        // pause.
        kill(child, SIGSTOP);
        std::this_thread::sleep_for(stopped_for);
        // Generous: the run's own bounds are a few seconds.
        EXPECT_EQ(end_child(child, SIGCONT, 20), 0) << read_file(standard_error);
        EXPECT_EQ(read_file(standard_error), "");
        EXPECT_EQ(read_file(directory / "CONTROL.DTA").substr(0, 20), figure_control);
    }
}

// A one-frame window needs no session bus: where none is announced, libdbus
// would start one with dbus-launch, which outlives the step (or, without
// dbus-x11, look for it along the whole PATH). A dbus-launch of the test's,
// first on PATH, notes each call; the bus address the caller gave stays
// theirs.
TEST_F(OnXvfb, AWindowRunStartsNoSessionBus) {
    if (!start_server(1024, 768)) GTEST_SKIP() << "Xvfb is not installed";
    struct bus_case {
        const char* name;
        bool runtime_directory;  // an XDG_RUNTIME_DIR with no bus in it
    };
    const bus_case cases[] = {
        {"no runtime directory", false},
        {"a runtime directory without a bus", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        const auto tools = directory / "tools";
        const auto calls = directory / "dbus-launch-calls";
        std::filesystem::create_directory(tools);
        write_file(tools / "dbus-launch",
                   "#!/bin/sh\necho \"$*\" >> " + calls.string() + "\nexit 1\n");
        std::filesystem::permissions(tools / "dbus-launch", std::filesystem::perms::owner_all);
        // The program runs in a folder of its own, apart from the tool and its notes.
        const auto run_directory = directory / "run";
        std::filesystem::create_directory(run_directory);
        run_options options;
        options.directory = run_directory;
        options.environment = display_environment();
        // The test's folder comes first, so its dbus-launch is found before an installed one. The
        // system folders stay on the path for the tools that the script and the program may need.
        options.environment["PATH"] = tools.string() + ":/usr/bin:/bin";
        // An inherited bus address would give libdbus a bus to use, and the launch that this test
        // watches for could then not happen.
        options.unset_environment = {"SHAPEGEN_SCREEN", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
                                     "DBUS_SESSION_BUS_ADDRESS"};
        if (c.runtime_directory) {
            const auto runtime = directory / "runtime";
            std::filesystem::create_directory(runtime);
            // XDG_RUNTIME_DIR is meant to belong to its user alone, with mode 0700, so the folder
            // is given exactly the owner's rights.
            std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
            options.environment["XDG_RUNTIME_DIR"] = runtime.string();
        } else {
            options.unset_environment.push_back("XDG_RUNTIME_DIR");
        }
        const run_result result = run_program(shapegen_binary(), options);
        EXPECT_EQ(result.exit_status, 0) << result.standard_output << result.standard_error;
        EXPECT_EQ(read_file(run_directory / "CONTROL.DTA").substr(0, 20), figure_control);
        EXPECT_FALSE(std::filesystem::exists(calls)) << "dbus-launch was run: " << read_file(calls);
    }
}

// Standard error stays quiet where no Wayland compositor can be found: none
// is looked for where libwayland could not find one, and where one may be,
// libwayland's complaints (a WAYLAND_DISPLAY too long for a socket's name)
// go nowhere.
TEST_F(OnXvfb, ARunThatFindsNoCompositorPrintsNothingOnStandardError) {
    if (!start_server(1024, 768)) GTEST_SKIP() << "Xvfb is not installed";
    struct quiet_case {
        const char* name;
        bool display;
        std::optional<std::string> wayland_display;  // nullopt: unset
        bool runtime_directory;
        int exit_status;
    };
    // With "WAYLAND_DISPLAY=" and the closing NUL this makes 131,017 bytes, just under the 131,072
    // that Linux with 4 KiB pages takes for one environment string. A longer value would make exec
    // itself fail.
    const std::string too_long(131'000, 'w');
    // The path has 301 characters, while a socket address on Linux has room for 108 bytes. Being
    // absolute, it needs no runtime directory.
    const std::string long_socket_path = "/" + std::string(300, 'w');
    const quiet_case cases[] = {
        {"X11 display", true, std::nullopt, false, 0},
        {"X11 display, a relative WAYLAND_DISPLAY", true, "wayland-0", false, 0},
        {"no display at all", false, std::nullopt, false, 1},
        {"only a relative WAYLAND_DISPLAY", false, "wayland-0", false, 1},
        {"X11 display, a WAYLAND_DISPLAY of 131,000 characters", true, too_long, true, 0},
        {"only a WAYLAND_DISPLAY of 131,000 characters", false, too_long, true, 1},
        // libwayland would say that the socket's path is too long.
        {"an absolute WAYLAND_DISPLAY too long for a socket", false, long_socket_path, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        // An empty folder for XDG_RUNTIME_DIR: a compositor may be looked for there, but no socket
        // can be found.
        temp_dir runtime;
        run_options options;
        options.directory = directory.path();
        // This assignment replaces the whole map, so it has to come before WAYLAND_DISPLAY and
        // XDG_RUNTIME_DIR are added.
        if (c.display) options.environment = display_environment();
        if (c.wayland_display) options.environment["WAYLAND_DISPLAY"] = *c.wayland_display;
        // WAYLAND_SOCKET would hand libwayland an open connection and bypass the lookup by name
        // that the cases are about.
        options.unset_environment = {"SHAPEGEN_SCREEN", "SDL_VIDEODRIVER", "WAYLAND_SOCKET"};
        if (c.runtime_directory) {
            options.environment["XDG_RUNTIME_DIR"] = runtime.path().string();
        } else {
            options.unset_environment.push_back("XDG_RUNTIME_DIR");
        }
        if (!c.display) options.unset_environment.push_back("DISPLAY");
        if (!c.wayland_display) options.unset_environment.push_back("WAYLAND_DISPLAY");
        const run_result result = run_program(shapegen_binary(), options);
        // The status follows the X11 display alone: 0 where there is one, 1 where a Wayland name
        // is all the run has.
        EXPECT_EQ(result.exit_status, c.exit_status) << result.standard_output;
        EXPECT_EQ(result.standard_error, "");
    }
}

// A run that can start no thread (a process limit for its user, or little
// address space) still shows its figure: every wait on the display is the
// run's own poll, and no thread stands behind the window.
TEST_F(OnXvfb, ALimitThatLeavesNoThreadStillShowsTheFigureInTheWindow) {
    if (!tight_limits_testable()) GTEST_SKIP() << "the sanitizers' runtimes do not start there";
    if (!start_server(1024, 768)) GTEST_SKIP() << "Xvfb is not installed";
    struct limit_case {
        const char* name;
        const char* limit;  // prlimit's option
    };
    // The first case is the control: it shows that the unprivileged user can reach the program and
    // the server. Without it, a failure under the tight limits could as well be one of access.
    const limit_case cases[] = {
        {"a limit that leaves room: the user reaches the display", "--nproc=1000"},
        {"one process for the user", "--nproc=1"},
        {"30 MB of address space", "--as=30000000"},
    };
    const std::filesystem::path prlimit = find_program("prlimit");
    ASSERT_FALSE(prlimit.empty()) << "prlimit is not installed";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        // The file is there and empty before the run, so the check afterwards shows whether the
        // run put an error into it.
        write_file(directory / "RETURN.DTA", "");
        run_options options;
        options.directory = directory.path();
        // A process limit does not hold back a privileged user, so the child gives up its rights
        // before it starts prlimit.
        options.in_child = run_unprivileged_in(directory.path());
        options.arguments = {c.limit, shapegen_in(directory.path()).string()};
        options.environment = display_environment();
        // The inherited HOME may belong to a user whose files the unprivileged child cannot read,
        // so the test's folder takes its place.
        options.environment["HOME"] = directory.path().string();
        options.unset_environment = {"SHAPEGEN_SCREEN", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
        // prlimit sets the limit on itself and then becomes the program, so the limit is in force
        // from the program's start and the exit status is the program's own.
        const run_result result = run_program(prlimit, options);
        EXPECT_EQ(result.standard_error, "");
        EXPECT_EQ(read_file(directory / "RETURN.DTA"), "");
        EXPECT_EQ(result.exit_status, 0) << result.standard_output;
        EXPECT_EQ(read_file(directory / "CONTROL.DTA").substr(0, 20), figure_control);
    }
}

// The one moment at which the program's own window can be captured without a
// race: the error report waits for its key after the figure was presented.
TEST_F(OnXvfb, TheKeyWaitKeepsTheFigureOnViewOverTheWholeDesktop) {
    struct server_case {
        const char* name;
        std::vector<std::string> options;
    };
    // Without MIT-SHM (a remote server) the frame goes in pieces of the
    // longest request the server takes.
    const server_case servers[] = {{"shared memory", {}},
                                   {"no MIT-SHM", {"-extension", "MIT-SHM"}}};
    // Each round replaces the server of the round before, since start_server stops it first.
    for (const auto& server : servers) {
        SCOPED_TRACE(server.name);
        if (!start_server(1920, 1200, server.options)) GTEST_SKIP() << "Xvfb is not installed";
        expect_figure_over_the_desktop_in_key_wait();
    }
}

void OnXvfb::expect_figure_over_the_desktop_in_key_wait() {
    const std::string time_of_day = "10:31:07";
    const std::string figure = rendered_figure(time_of_day);
    // One byte for each pixel of a 320 x 200 picture: 320 * 200 = 64000.
    ASSERT_EQ(figure.size(), 64000U);

    temp_dir directory;
    // A folder under the control record's name makes writing the record fail, even for a
    // privileged user. That error brings the run to the key wait, and it comes after the figure
    // was shown.
    std::filesystem::create_directory(directory / "CONTROL.DTA");  // cannot be written
    // The clock is held at the time used for the expected figure, because a figure drawn at
    // another time would not match it.
    const auto pinned = pinned_clock(time_of_day);
    int terminal = -1;
    // The child gets a terminal of its own for input and output, so the test can read the error
    // report and type the key at the other end.
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        if (chdir(directory.path().c_str()) != 0) _exit(126);
        setenv("DISPLAY", server_.display.c_str(), 1);
        for (const auto& [name, value] : pinned) setenv(name.c_str(), value.c_str(), 1);
        unsetenv("SHAPEGEN_SCREEN");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        execl(shapegen_binary().c_str(), "shapegen", nullptr);
        _exit(127);
    }
    ASSERT_GT(child, 0);

    std::string output;
    const auto start = std::chrono::steady_clock::now();
    // The text arrives in pieces of unknown length, so the whole output is searched after each
    // read. The loop ends with the prompt, with the program's end or after 20 s.
    while (output.find("Hit any key to return to system") == std::string::npos &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        pollfd fd{terminal, POLLIN, 0};
        // A wait of at most 100 ms brings the loop back to its time check even when the program
        // stays silent.
        if (poll(&fd, 1, 100) <= 0) continue;
        char buffer[256];
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0) break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ASSERT_NE(output.find("Hit any key to return to system"), std::string::npos) << output;
    EXPECT_NE(output.find("Path/File access error in module SHAPEGEN"), std::string::npos);

    // Nothing else to wait for: the figure is already on view.
    const picture_check check =
        wait_for_picture(figure, 0, 0, 1920, 1200, 0);
    EXPECT_EQ(check.mismatches, 0) << check.first_mismatch;
    // 320 * 5 = 1600 and 200 * 6 = 1200. On the 1920 columns this leaves bars of 160 on each side,
    // which are compared for colour but not counted here.
    EXPECT_EQ(check.compared, 1600L * 1200) << "every pixel of a 5 x 6 enlargement is certain";
    EXPECT_GT(check.figure_compared, 0);

    // The key is read after a short pause that discards what was typed before.
    int status = 0;
    pid_t ended = 0;
    // The 40 s run from the same start as the wait for the prompt, so both phases share them. The
    // key is sent again in each round, because an early one may be among those discarded.
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(40)) {
        // Refused only once the program has gone.
        [[maybe_unused]] const ssize_t sent = write(terminal, "k", 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // A run that still waits is killed and collected, so it outlives neither the terminal nor the
    // folder. Its status then tells of a signal, and the check for a normal exit below fails.
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    remove_faketime_leftovers(child);
    close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    // The run must leave what stood in the record's place as it was, not remove it to make room.
    EXPECT_TRUE(std::filesystem::is_directory(directory / "CONTROL.DTA"));
}

// The figure travels from the program into the screen file and from there through the viewer to
// the display. The program is given no display of its own, so what appears can come only by way of
// the file.
TEST_F(OnXvfb, TheViewerShowsARunsFigureLiveAsLargeAsFits) {
    struct screen_case {
        const char* name;
        int width;
        int height;
    };
    // On 1920 x 1200 the picture takes 1600 x 1200. On 1280 x 1024 the 4:3 shape gives 1280 x 960,
    // which leaves 1024 - 960 = 64 rows, 32 above and 32 below.
    const screen_case cases[] = {
        {"1920 x 1200: exactly 5 x 6, bars left and right", 1920, 1200},
        {"1280 x 1024: 4 x 5 then down to 960 rows, bars above and below", 1280, 1024},
    };
    const std::string time_of_day = "06:00:01";
    const std::string figure = rendered_figure(time_of_day);
    ASSERT_EQ(figure.size(), 64000U);
    for (const auto& c : cases) {
        if (!start_server(c.width, c.height)) GTEST_SKIP() << "Xvfb is not installed";
        temp_dir directory;
        const auto screen = directory / "screen";
        write_file(screen, screen_image(19));

        background_program viewer =
            start_background(shapegen_screen_binary(), {"show", screen.string(), "--fullscreen"},
                             display_environment(), {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
        // The viewer announces that it is showing the file. Starting the run before that would not
        // test a live change.
        ASSERT_TRUE(wait_for_output(viewer, "showing", 20)) << c.name << viewer.output_text;
        const picture_area placement = fit_picture(c.width, c.height);
        // The black picture is checked first, so that the figure found later must have come from
        // the run and not from the file's first contents.
        const picture_check black =
            wait_for_picture(std::string(64000, '\0'), 0, 0, c.width, c.height);
        EXPECT_EQ(black.mismatches, 0) << c.name << ": before the run " << black.first_mismatch;

        run_options options;
        options.directory = directory.path();
        options.environment["SHAPEGEN_SCREEN"] = screen.string();
        options.unset_environment = {"DISPLAY", "WAYLAND_DISPLAY"};
        pin_clock(options, time_of_day);
        ASSERT_EQ(run_program(shapegen_binary(), options).exit_status, 0) << c.name;

        const picture_check check = wait_for_picture(figure, 0, 0, c.width, c.height);
        EXPECT_EQ(check.mismatches, 0) << c.name << ": " << check.first_mismatch;
        // The count covers the picture's area without the bars: 1600 * 1200 or 1280 * 960. It
        // guards against a check that compared too little and so found no mismatch.
        EXPECT_EQ(check.compared, static_cast<long>(placement.width) * placement.height)
            << c.name << ": every pixel of the picture as the program's scaler draws it";
        EXPECT_GT(check.figure_compared, 0) << c.name;

        // Read while the viewer still runs, so the comparison after SIGTERM also covers what it
        // does on its way out.
        const std::string shown = read_file(screen);
        // The viewer goes before its server, so status 0 is its answer to SIGTERM and not to a
        // lost connection.
        EXPECT_EQ(stop_background(viewer, SIGTERM, 10), 0) << c.name;
        EXPECT_EQ(read_file(screen), shown) << c.name << ": the viewer never changes the file";
        stop_xvfb(server_);
    }
}

// A user at their process limit: the viewer cannot start the thread that
// watches the file, says so and exits with status 1.
TEST_F(OnXvfb, TheViewerWithoutAThreadToWatchTheFileSaysSo) {
    if (!tight_limits_testable()) GTEST_SKIP() << "the sanitizers' runtimes do not start there";
    if (!start_server(1024, 768)) GTEST_SKIP() << "Xvfb is not installed";
    const std::filesystem::path prlimit = find_program("prlimit");
    ASSERT_FALSE(prlimit.empty()) << "prlimit is not installed";
    temp_dir directory;
    const std::filesystem::path screen = directory / "screen";
    write_file(screen, screen_test::screen_image(3));
    // The unprivileged user may not reach the build tree.
    const std::filesystem::path viewer = directory / "shapegen-screen";
    std::filesystem::copy_file(shapegen_screen_binary(), viewer);
    run_options options;
    options.in_child = run_unprivileged_in(directory.path());
    options.arguments = {"--nproc=1", viewer.string(), "show", screen.string()};
    // The display is reachable and the screen file valid, so the missing thread is the one thing
    // left to stop the viewer.
    options.environment = display_environment();
    options.environment["HOME"] = directory.path().string();
    options.unset_environment = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    options.timeout_seconds = 20;
    const run_result result = run_program(prlimit, options);
    // Without its watcher the viewer could sit there with a picture that no longer follows the
    // file. It has to end by itself within the 20 s.
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 1);
    // "Resource temporarily unavailable" is the system's text for EAGAIN, the error of a thread
    // refused at the process limit.
    EXPECT_EQ(result.standard_error, "shapegen-screen: cannot watch " + screen.string() +
                                         ": Resource temporarily unavailable\n");
}

TEST_F(OnXvfb, TheViewerMakesAMissingScreenAndFollowsAControllersChanges) {
    if (!start_server(1920, 1200)) GTEST_SKIP() << "Xvfb is not installed";
    temp_dir directory;
    const auto screen = directory / "screen";
    background_program viewer =
        start_background(shapegen_screen_binary(), {"show", screen.string()}, display_environment(),
                         {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    ASSERT_TRUE(wait_for_output(viewer, "showing", 20)) << viewer.output_text;

    const std::string made = read_file(screen);
    ASSERT_EQ(made.size(), file_size);
    EXPECT_EQ(get_u32(made, mode_offset), 3U) << "a missing screen is made in text mode";
    struct stat status {};
    stat(screen.c_str(), &status);
    // The mask drops the file type and leaves the permission bits: the file is for its owner
    // alone.
    EXPECT_EQ(status.st_mode & 0777, 0600U);

    // A window three times the 4:3 picture, centred on the empty desktop.
    const int x = (1920 - 960) / 2;
    const int y = (1200 - 720) / 2;
    const std::string pixels = pattern_pixels();
    // The test now plays the controller: the new mode and pixels are in place before the counter
    // moves, and the viewer must follow without a restart.
    change_screen_in_place(screen, screen_image(19, pixels));
    const picture_check check = wait_for_picture(pixels, x, y, 960, 720);
    EXPECT_EQ(check.mismatches, 0) << check.first_mismatch;
    EXPECT_EQ(check.compared, 960L * 720) << "every pixel, as the program's scaler draws it";

    // Back to the text screen: black, though the pixels are still there.
    change_screen_in_place(screen, screen_image(3, pixels));
    const picture_check text =
        wait_for_picture(std::string(64000, '\0'), x, y, 960, 720);
    EXPECT_EQ(text.mismatches, 0) << text.first_mismatch;
    EXPECT_EQ(stop_background(viewer, SIGTERM, 10), 0);
}

}  // namespace

namespace {

// Runs xdotool against the test's display; its standard output, or "" when it
// failed.
std::string xdotool(const std::string& display, const std::vector<std::string>& arguments) {
    run_options options;
    options.arguments = arguments;
    options.environment = {{"DISPLAY", display}};
    options.timeout_seconds = 10;
    const run_result result = run_program("/usr/bin/xdotool", options);
    // A failure and an empty answer look the same to the caller. The one result used here, the
    // window search, is checked for being empty.
    return result.exit_status == 0 ? result.standard_output : "";
}

TEST_F(OnXvfb, TheViewerTogglesFullScreenWithAltEnterAndQuitsOnEscape) {
    if (!std::filesystem::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
    if (!start_server(1280, 1024)) GTEST_SKIP() << "Xvfb is not installed";
    temp_dir directory;
    const auto screen = directory / "screen";
    const std::string pixels = pattern_pixels();
    write_file(screen, screen_image(19, pixels));
    const std::string before = read_file(screen);

    background_program viewer =
        start_background(shapegen_screen_binary(), {"show", screen.string()}, display_environment(),
                         {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    ASSERT_TRUE(wait_for_output(viewer, "showing", 20)) << viewer.output_text;
    // The window is found by its title, so a change of the viewer's title has to be made here too.
    std::string window = xdotool(server_.display, {"search", "--name", "SHAPEGEN screen"});
    // The search prints one window id on each line, and the first is taken. Without a line break,
    // find gives npos and substr keeps the whole text.
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty()) << "the viewer's window is not found";
    // No window manager runs on this bare server to hand out the focus, and xdotool's keys go to
    // the window that has it.
    xdotool(server_.display, {"windowfocus", "--sync", window});

    struct key_step {
        const char* name;
        const char* keys;
        int x, y, width, height;  // the area the picture must fill afterwards
    };
    // The second step returns to the centred window: (1280 - 960) / 2 = 160 and (1024 - 720) / 2 =
    // 152. The steps build on each other, so their order matters.
    const key_step steps[] = {
        {"Alt+Enter: full screen", "alt+Return", 0, 0, 1280, 1024},
        {"Alt+Enter again: the window", "alt+Return", (1280 - 960) / 2, (1024 - 720) / 2, 960, 720},
    };
    for (const auto& step : steps) {
        xdotool(server_.display, {"key", step.keys});
        // The change of size takes a moment, so the picture is polled. The next key is sent only
        // after this wait.
        const picture_check check =
            wait_for_picture(pixels, step.x, step.y, step.width, step.height);
        EXPECT_EQ(check.mismatches, 0) << step.name << ": " << check.first_mismatch;
    }

    xdotool(server_.display, {"key", "Escape"});
    // Signal 0 delivers nothing, so status 0 within the 10 s can only come from the viewer's own
    // reaction to Escape.
    EXPECT_EQ(stop_background(viewer, 0, 10), 0) << "Escape quits";
    EXPECT_EQ(read_file(screen), before) << "the viewer never changes the file";
}

}  // namespace
