// Real desktops for the window tests: a headless sway session with XWayland,
// openbox on an Xvfb server, and runs held in the error report's key wait so
// that the program's own window can be captured.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "window/xvfb.h"

// sway, grim and Xwayland.
bool sway_installed();

// A sway session on the headless backend with one output (or more, side by
// side from left to right, HEADLESS-1, HEADLESS-2 and on, each of the size),
// run as the unprivileged user with its own runtime directory inside the
// test's directory, and XWayland.
struct sway_session {
    pid_t pid = -1;
    std::filesystem::path directory;
    std::filesystem::path runtime_directory;
    std::string wayland_display;  // the socket's name in the runtime directory
    std::string x_display;        // ":N", its XWayland
    int width = 0;
    int height = 0;
    std::function<void()> as_user;  // runs a child as the session's user
};

// Starts sway in the directory, which it gives to the unprivileged user. Each
// output has width x height pixels at the scale given (its logical size is
// that divided by the scale).
bool start_sway(const std::filesystem::path& directory, int width, int height,
                sway_session& session, std::string& error, int outputs = 1, int scale = 1);
// Ends the session's compositor, sway's or cage's.
void stop_sway(sway_session& session);

// cage and grim.
bool cage_installed();
// The kiosk compositor cage on the headless backend (one 1280 x 720 output),
// as the unprivileged user, running the application (a command line) as its
// own; the session has no XWayland display of its own. It ends with the
// application.
bool start_cage(const std::filesystem::path& directory, const std::vector<std::string>& application,
                sway_session& session, std::string& error);

// What a client of the session needs: to speak Wayland, or through XWayland
// X11, with SDL_VIDEODRIVER set to that.
std::map<std::string, std::string> wayland_client_environment(const sway_session& session);
std::map<std::string, std::string> xwayland_client_environment(const sway_session& session);

// The whole output (or the one named), through grim.
bool take_sway_screenshot(const sway_session& session, screenshot& shot, std::string& error,
                          const std::string& output = "");

// The session's X server's names of its RandR monitors (xrandr), from left
// to right: XWAYLAND0 and on under XWayland 22.1, the compositor's names of
// the outputs under XWayland 24.1. Empty when xrandr fails.
std::vector<std::string> x_monitor_names(const sway_session& session);

// Runs a sway command through swaymsg until it succeeds; false if it has
// not within 10 s.
bool run_sway_command(const sway_session& session, const std::string& command);

// Waits until a window whose title matches the pattern (a regular
// expression) is up, and gives it the keyboard; false if none comes in 10 s.
bool focus_sway_window(const sway_session& session, const std::string& title_pattern);

// Gives everything in the directory to the session's user again (files made
// after the session started).
void hand_over(const sway_session& session);

// The copy of the viewer that start_sway left in the directory for the
// session's user.
std::filesystem::path viewer_in(const sway_session& session);

// openbox managing an Xvfb server; started once it has taken over the screen.
bool openbox_installed();
bool start_openbox(const xvfb_server& server, const std::filesystem::path& directory, pid_t& pid,
                   std::string& error);
void stop_openbox(pid_t& pid);

// A run of shapegen in a directory where CONTROL.DTA cannot be written: it
// draws its figure, reports the error and waits on its terminal for a key,
// with the window up.
struct held_run {
    pid_t pid = -1;
    int terminal = -1;
    std::string output;
};

// Starts the run and returns once the key prompt is out (false if it is not
// within 20 s).
bool start_held_run(const std::filesystem::path& program, const std::filesystem::path& directory,
                    const std::map<std::string, std::string>& environment,
                    const std::vector<std::string>& unset_environment,
                    const std::function<void()>& in_child, held_run& run);
// Sends keys until the run ends; its exit status, or -1.
int end_held_run(held_run& run);
