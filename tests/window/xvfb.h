// Real windows in the tests: a private Xvfb server, screenshots of its root
// window, programs left running in the background, and the comparison of a
// screenshot with the figure it should show.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

bool xvfb_installed();

struct xvfb_server {
    pid_t pid = -1;
    std::string display;  // ":N"
    std::filesystem::path directory;  // the server's log and its display number's pipe
    int width = 0;
    int height = 0;
};

// Starts Xvfb through scripts/start-xvfb, as the scripts start it: on a free
// display number with one screen of the given size, a black root window and
// no reset between clients; options are the server's besides (such as
// "-extension", "MIT-SHM" for a server without it). The server is this
// process's child, stopped by its pid.
bool start_xvfb(int width, int height, xvfb_server& server, std::string& error,
                const std::vector<std::string>& options = {});
void stop_xvfb(xvfb_server& server);

struct screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row
    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

// The whole screen, through xwd.
bool take_screenshot(const std::string& display, screenshot& shot, std::string& error);

// A program running beside the test with its standard output on a pipe.
struct background_program {
    pid_t pid = -1;
    int output = -1;
    std::string output_text;
};

background_program start_background(const std::filesystem::path& program,
                                    const std::vector<std::string>& arguments,
                                    const std::map<std::string, std::string>& environment,
                                    const std::vector<std::string>& unset_environment,
                                    const std::function<void()>& in_child = {});
// Reads its output until the text appears, it ends or the time is up.
bool wait_for_output(background_program& program, const std::string& text, double seconds);
// Sends the signal and returns the exit status (-1 when it did not exit
// normally within the time).
int stop_background(background_program& program, int signal_number, double seconds);

struct picture_check {
    long compared = 0;         // screen pixels of the picture, inside the bars
    long figure_compared = 0;  // of those, pixels of the figure (not colour 0)
    long mismatches = 0;
    std::string first_mismatch;
};

// Compares every pixel of the area with the picture that the program's own
// scaler draws for it (platform/host/picture_fit.h), which every window shows
// exactly, on X11 and on Wayland.
picture_check check_exact_picture(const screenshot& shot, const std::string& indexes, int area_x,
                                  int area_y, int area_width, int area_height);
