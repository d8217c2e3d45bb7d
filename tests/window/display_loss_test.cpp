// Display servers that stop answering or go away during a window run, on
// Xvfb and on sway: at the set-up the run finds a display without the mode;
// once the figure is on view the step is kept whole, with one line on
// standard error and a note in the run log. No case waits without a bound.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/record_bytes.h"
#include "support/screen_helpers.h"
#include "window/desktops.h"
#include "window/xvfb.h"

namespace {

using namespace screen_test;

// unanswered_tcp: DISPLAY names a TCP port on this machine whose listener
// never accepts and whose queue is full, so that connecting is never
// answered, as with a host that is down.
enum class server_kind { xvfb, sway, unanswered_tcp };
enum class loss_moment {
    stopped_before_the_run,       // silent from the connection on
    stopped_once_figure_on_view,  // when the run opens CONTROL.DTA
    killed_once_figure_on_view,
    // On an Xvfb without MIT-SHM, larger than the socket holds: at the first
    // piece of the frame that goes with PutImage.
    stopped_putting_the_frame,
    killed_putting_the_frame,
    // Not the server: the run itself stopped for longer than its bound (3 s)
    // at its first wait on the display, or at the frame's first piece, then
    // continued.
    run_stopped_during_set_up,
    run_stopped_putting_the_frame,
};

struct loss_case {
    const char* name;
    server_kind server;
    loss_moment moment;
};

const loss_case loss_cases[] = {
    {"Xvfb stopped before the run", server_kind::xvfb, loss_moment::stopped_before_the_run},
    {"an X server's TCP port that never answers the connection", server_kind::unanswered_tcp,
     loss_moment::stopped_before_the_run},
    {"Xvfb stopped with the figure on view", server_kind::xvfb,
     loss_moment::stopped_once_figure_on_view},
    {"Xvfb killed with the figure on view", server_kind::xvfb,
     loss_moment::killed_once_figure_on_view},
    {"Xvfb without MIT-SHM stopped while the frame goes in pieces", server_kind::xvfb,
     loss_moment::stopped_putting_the_frame},
    {"Xvfb without MIT-SHM killed while the frame goes in pieces", server_kind::xvfb,
     loss_moment::killed_putting_the_frame},
    {"sway stopped before the run", server_kind::sway, loss_moment::stopped_before_the_run},
    {"sway stopped with the figure on view", server_kind::sway,
     loss_moment::stopped_once_figure_on_view},
    {"sway killed with the figure on view", server_kind::sway,
     loss_moment::killed_once_figure_on_view},
    {"the run stopped during its set-up on sway", server_kind::sway,
     loss_moment::run_stopped_during_set_up},
    {"the run stopped while its frame goes in pieces to Xvfb without MIT-SHM", server_kind::xvfb,
     loss_moment::run_stopped_putting_the_frame},
};

// Generous: the run's own bounds are a few seconds; without them it waited
// for ever.
constexpr double longest_run_seconds = 20;

// A listener on 127.0.0.1, at the port of an X display from :100 on, that
// never accepts, its queue filled by connections of its own.
struct unanswered_port {
    int listener = -1;
    int display_number = -1;
    std::vector<int> queued;
    unanswered_port() {
        for (int number = 100; number < 1000 && display_number < 0; ++number) {
            listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                listen(listener, 0) == 0) {
                display_number = number;
                // A backlog of 0 holds one connection; more than that wait
                // unanswered.
                for (int i = 0; i < 3; ++i) {
                    const int client =
                        socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                    connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
                    queued.push_back(client);
                }
            } else {
                close(listener);
                listener = -1;
            }
        }
    }
    ~unanswered_port() {
        for (const int client : queued) close(client);
        if (listener >= 0) close(listener);
    }
    unanswered_port(const unanswered_port&) = delete;
    unanswered_port& operator=(const unanswered_port&) = delete;
};

std::string preloading(const std::filesystem::path& library) {
#ifdef SHAPEGEN_TEST_PRELOAD_FIRST
    return std::string(SHAPEGEN_TEST_PRELOAD_FIRST) + " " + library.string();
#else
    return library.string();
#endif
}

TEST(DisplayLoss, ASilentOrVanishedServerNeitherHoldsTheRunNorLosesTheStep) {
    for (const auto& c : loss_cases) {
        SCOPED_TRACE(c.name);
        if ((c.server == server_kind::xvfb && !xvfb_installed()) ||
            (c.server == server_kind::sway && !sway_installed())) {
            continue;
        }
        temp_dir directory;
        const auto run_directory = directory / "run";
        std::filesystem::create_directory(run_directory);
        xvfb_server xvfb;
        sway_session sway;
        run_options options;
        options.directory = run_directory;
        options.timeout_seconds = 40;
        pid_t server = -1;
        std::string error;
        const bool putting_the_frame = c.moment == loss_moment::stopped_putting_the_frame ||
                                       c.moment == loss_moment::killed_putting_the_frame ||
                                       c.moment == loss_moment::run_stopped_putting_the_frame;
        const bool run_stopped = c.moment == loss_moment::run_stopped_during_set_up ||
                                 c.moment == loss_moment::run_stopped_putting_the_frame;
        const bool killed = c.moment == loss_moment::killed_once_figure_on_view ||
                            c.moment == loss_moment::killed_putting_the_frame;
        unanswered_port port;
        if (c.server == server_kind::unanswered_tcp) {
            ASSERT_GE(port.display_number, 0) << "no free port for a listener";
            options.environment = {{"DISPLAY", "127.0.0.1:" + std::to_string(port.display_number)}};
            options.unset_environment = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
        } else if (c.server == server_kind::xvfb) {
            ASSERT_TRUE(putting_the_frame
                            ? start_xvfb(1920, 1200, xvfb, error, {"-extension", "MIT-SHM"})
                            : start_xvfb(640, 480, xvfb, error))
                << error;
            server = xvfb.pid;
            options.environment = {{"DISPLAY", xvfb.display}};
            options.unset_environment = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
        } else {
            ASSERT_TRUE(start_sway(directory.path(), 640, 480, sway, error)) << error;
            server = sway.pid;
            options.environment = wayland_client_environment(sway);
            options.unset_environment = {"DISPLAY"};
            options.in_child = sway.as_user;
        }
        options.unset_environment.push_back("SHAPEGEN_SCREEN");
        options.environment["SHAPEGEN_LOG"] = (run_directory / "runs.log").string();
        // The unprivileged user of a sway session reads the preload from the
        // run's directory.
        const auto preload = run_directory / "lose_display.so";
        std::filesystem::copy_file(LOSE_DISPLAY_LIBRARY, preload);
        if (c.moment == loss_moment::stopped_before_the_run) {
            if (server > 0) kill(server, SIGSTOP);
        } else if (run_stopped) {
            options.environment["LD_PRELOAD"] = preloading(preload);
            options.environment["STOP_RUN_MS"] = "3500";
        } else {
            options.environment["LD_PRELOAD"] = preloading(preload);
            options.environment["LOSE_DISPLAY_PID"] = std::to_string(server);
            options.environment["LOSE_DISPLAY_SIGNAL"] = std::to_string(killed ? SIGKILL : SIGSTOP);
        }
        if (putting_the_frame) {
            // A piece of the frame: no other request is near this long.
            options.environment["AT_WRITE_BYTES"] = "65536";
        }
        if (c.server == server_kind::sway) hand_over(sway);

        const run_result result = run_program(shapegen_in(directory.path()), options);
        if (server > 0) kill(server, SIGCONT);
        const std::string log = std::filesystem::exists(run_directory / "runs.log")
                                    ? read_file(run_directory / "runs.log")
                                    : "(no log)";
        EXPECT_FALSE(result.timed_out);
        EXPECT_LT(result.elapsed_seconds, longest_run_seconds);
        if (c.moment == loss_moment::stopped_before_the_run) {
            // A display without the mode, as when there is none at all.
            EXPECT_EQ(result.exit_status, 1) << "signal " << result.signal;
            EXPECT_EQ(result.standard_output,
                      "\r\nIllegal function call in module SHAPEGEN at address 1A2F:0210\r\n");
            EXPECT_EQ(result.standard_error, "");
            EXPECT_FALSE(std::filesystem::exists(run_directory / "CONTROL.DTA"));
            EXPECT_NE(log.find("\"outcome\":\"Illegal function call\""), std::string::npos) << log;
        } else if (run_stopped) {
            // What the server had sent or taken by then counts: the display
            // is still there, and the step goes on as any other.
            EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
            EXPECT_EQ(result.standard_output, "");
            EXPECT_EQ(result.standard_error, "");
            EXPECT_EQ(std::filesystem::exists(run_directory / "CONTROL.DTA")
                          ? read_file(run_directory / "CONTROL.DTA").substr(0, 20)
                          : "(none)",
                      control_record_bytes(false, false));
            EXPECT_NE(log.find("\"display_lost\":null"), std::string::npos) << log;
        } else {
            EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
            EXPECT_EQ(result.standard_output, "");
            EXPECT_EQ(std::filesystem::exists(run_directory / "CONTROL.DTA")
                          ? read_file(run_directory / "CONTROL.DTA").substr(0, 20)
                          : "(none)",
                      control_record_bytes(false, false));
            // One line of the program's own, nothing of the libraries'.
            EXPECT_EQ(result.standard_error.rfind("shapegen: ", 0), 0U) << result.standard_error;
            EXPECT_EQ(result.standard_error.find('\n'), result.standard_error.size() - 1)
                << result.standard_error;
            EXPECT_NE(log.find("\"outcome\":\"ok\""), std::string::npos) << log;
            EXPECT_NE(log.find(killed ? "\"display_lost\":\"connection closed\""
                                      : "\"display_lost\":\"no answer\""),
                      std::string::npos)
                << log;
        }
        if (c.server == server_kind::xvfb) {
            stop_xvfb(xvfb);
        } else if (c.server == server_kind::sway) {
            stop_sway(sway);
        }
    }
}

}  // namespace
