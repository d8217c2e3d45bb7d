/*
 * Runs a private X server and background programs for the window tests and compares what is on the
 * screen with the expected picture, pixel by pixel. start_xvfb launches a starter through
 * start_background, reads the display name and pid from its output and then hands process and
 * folder over to the caller's record, which stop_xvfb clears. take_screenshot turns an xwd dump
 * into plain RGB values, and check_exact_picture holds them against the output of the program's
 * own scaler. A background_program owns its pid and pipe until stop_background collects it.
 */
#include "window/xvfb.h"

#include "platform/host/picture_fit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/display.h"
#include "support/process.h"
#include "support/test_files.h"

namespace {

// The caller makes sure that four bytes follow the offset. The bytes 00 00 07 80 give 0x780 =
// 1920. The cast to an unsigned byte keeps values from 0x80 up from spreading their sign over the
// result.
std::uint32_t big_endian_u32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = value << 8 | static_cast<std::uint8_t>(bytes[offset + i]);
    }
    return value;
}

// Moves a channel down to bit 0: pixel 0x123456 with mask 0x00FF00 gives 0x34. An empty mask is
// answered first, because the loop would find no set bit to stop at.
int channel_of(std::uint32_t pixel, std::uint32_t mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1U) == 0) ++shift;
    return static_cast<int>((pixel & mask) >> shift);
}

}  // namespace

// Both tools are needed: the server itself, and xwd for the screenshots.
bool xvfb_installed() { return !find_program("Xvfb").empty() && !find_program("xwd").empty(); }

// The server record is filled in only at the very end. After a failed start it is as the caller
// gave it, and the error carries the server's log.
bool start_xvfb(int width, int height, xvfb_server& server, std::string& error,
                const std::vector<std::string>& options) {
    std::string directory =
        (std::filesystem::temp_directory_path() / "shapegen-xvfb-XXXXXX").string();
    // mkdtemp replaces the six X characters inside the string's own buffer, so the string names
    // the real folder from here on.
    if (mkdtemp(directory.data()) == nullptr) {
        error = "mkdtemp failed";
        return false;
    }
    std::vector<std::string> arguments = {
        directory, std::to_string(width) + "x" + std::to_string(height) + "x24"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    background_program starter = start_background(XVFB_STARTER, arguments, {}, {});
    // The starter gives up on a silent server after 60 s and then closes its
    // output; this bound only keeps a broken starter from holding the test.
    wait_for_output(starter, "\n", 180);
    std::istringstream line(starter.output_text);
    std::string display;
    pid_t reported = -1;
    line >> display >> reported;
    // The pid must be the starter's own, which shows that the server took over that process. An
    // empty or garbled line fails one of the three tests.
    if (display.size() < 2 || display[0] != ':' || reported != starter.pid) {
        // The log is read before the folder that holds it is removed below.
        error = "Xvfb did not start (" + starter.output_text + "): " +
                read_file(std::filesystem::path(directory) / "xvfb.log");
        stop_background(starter, SIGKILL, 10);
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
        return false;
    }
    // Nothing more is read from the server. The process now belongs to the server record, so the
    // starter is not passed to stop_background.
    close(starter.output);
    server.pid = starter.pid;
    server.display = display;
    server.directory = directory;
    server.width = width;
    server.height = height;
    return true;
}

void stop_xvfb(xvfb_server& server) {
    if (server.pid > 0) {
        kill(server.pid, SIGTERM);
        // Waiting collects the child and makes sure that the server has gone before its folder is
        // removed.
        waitpid(server.pid, nullptr, 0);
    }
    if (!server.directory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(server.directory, ignored);
    }
    // The reset record makes a second call do nothing and keeps a reused pid from being signalled.
    server = {};
}

bool take_screenshot(const std::string& display, screenshot& shot, std::string& error) {
    run_options options;
    options.arguments = {"-root", "-silent", "-display", display};
    const run_result result = run_program(find_program("xwd"), options);
    const std::string& bytes = result.standard_output;
    // 25 fields of 4 bytes make 100, so each header field read below lies inside the data.
    if (result.exit_status != 0 || bytes.size() < 100) {
        error = "xwd failed: " + result.standard_error;
        return false;
    }
    // The XWD header: 25 big-endian 32-bit fields, the window name, the
    // colour map, then the image.
    const std::uint32_t header_size = big_endian_u32(bytes, 0);
    const std::uint32_t format = big_endian_u32(bytes, 8);
    const int width = static_cast<int>(big_endian_u32(bytes, 16));
    const int height = static_cast<int>(big_endian_u32(bytes, 20));
    const std::uint32_t byte_order = big_endian_u32(bytes, 28);
    const std::uint32_t bits_per_pixel = big_endian_u32(bytes, 44);
    const std::uint32_t bytes_per_line = big_endian_u32(bytes, 48);
    const std::uint32_t red_mask = big_endian_u32(bytes, 56);
    const std::uint32_t green_mask = big_endian_u32(bytes, 60);
    const std::uint32_t blue_mask = big_endian_u32(bytes, 64);
    const std::uint32_t colour_count = big_endian_u32(bytes, 76);
    // The header size already includes the window name. Each colour map entry after it takes 12
    // bytes.
    const std::size_t image_start = header_size + static_cast<std::size_t>(colour_count) * 12;
    const std::size_t pixel_bytes = bits_per_pixel / 8;
    if (format != 2 || (bits_per_pixel != 32 && bits_per_pixel != 24) ||
        bytes.size() < image_start + static_cast<std::size_t>(bytes_per_line) *
                                         static_cast<std::size_t>(height)) {
        error = "unexpected XWD image: format " + std::to_string(format) + ", " +
                std::to_string(bits_per_pixel) + " bits a pixel, " + std::to_string(bytes.size()) +
                " bytes";
        return false;
    }
    shot.width = width;
    shot.height = height;
    shot.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows are stepped by the dump's own line length, because a row may carry padding
            // after its last pixel.
            const std::size_t at = image_start + static_cast<std::size_t>(y) * bytes_per_line +
                                   static_cast<std::size_t>(x) * pixel_bytes;
            std::uint32_t pixel = 0;
            for (std::size_t i = 0; i < pixel_bytes; ++i) {
                const auto byte = static_cast<std::uint8_t>(bytes[at + i]);
                // With byte order 0 the lowest byte comes first: 56 34 12 00 becomes 0x123456.
                // Otherwise the first byte goes to the top.
                pixel |= static_cast<std::uint32_t>(byte)
                         << (byte_order == 0 ? 8 * i : 8 * (pixel_bytes - 1 - i));
            }
            // Each pixel is stored as 0xRRGGBB whatever the server's masks are, so it can be
            // compared with the scaler's output directly.
            shot.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                        static_cast<std::size_t>(x)] =
                static_cast<std::uint32_t>(channel_of(pixel, red_mask)) << 16 |
                static_cast<std::uint32_t>(channel_of(pixel, green_mask)) << 8 |
                static_cast<std::uint32_t>(channel_of(pixel, blue_mask));
        }
    }
    return true;
}

background_program start_background(const std::filesystem::path& program,
                                    const std::vector<std::string>& arguments,
                                    const std::map<std::string, std::string>& environment,
                                    const std::vector<std::string>& unset_environment,
                                    const std::function<void()>& in_child) {
    int output_pipe[2];
    background_program started;
    // Close-on-exec keeps both pipe ends out of the started program. The copy that dup2 puts on
    // standard output does not inherit the flag and stays open.
    if (pipe2(output_pipe, O_CLOEXEC) != 0) return started;
    const pid_t child = fork();
    if (child == 0) {
        dup2(output_pipe[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        // Removal comes after setting, so a name in both lists ends up unset.
        for (const auto& name : unset_environment) unsetenv(name.c_str());
        if (in_child) in_child();
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit leaves without running the test program's exit
        // handlers in the child.
        _exit(127);
    }
    // While the parent held the writing end, it would never see the end of the output after the
    // child had gone.
    close(output_pipe[1]);
    started.pid = child;
    started.output = output_pipe[0];
    return started;
}

bool wait_for_output(background_program& program, const std::string& text, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    // The text is searched before time and pipe are looked at, so a match in the last piece before
    // the program's end still counts.
    while (program.output_text.find(text) == std::string::npos) {
        const double left = seconds - seconds_since(start);
        if (left <= 0 || program.output < 0) return false;
        pollfd fd{program.output, POLLIN, 0};
        // The added millisecond rounds up: with 0.0004 s left, poll waits 1 ms instead of
        // returning at once over and over.
        if (poll(&fd, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
        char buffer[512];
        const ssize_t got = read(program.output, buffer, sizeof buffer);
        if (got <= 0) {
            close(program.output);
            program.output = -1;
        } else {
            program.output_text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    return true;
}

int stop_background(background_program& program, int signal_number, double seconds) {
    // A program that did not start or was already stopped gives -1.
    if (program.pid <= 0) return -1;
    const int exit_status = end_child(program.pid, signal_number, seconds);
    if (program.output >= 0) close(program.output);
    program = {};
    return exit_status;
}

picture_check check_exact_picture(const screenshot& shot, const std::string& indexes, int area_x,
                                  int area_y, int area_width, int area_height) {
    std::vector<std::uint32_t> expected(
        static_cast<std::size_t>(area_width) * static_cast<std::size_t>(area_height));
    // The expected picture comes from the program's own scaler, bars included, so the comparison
    // can demand equality without any tolerance.
    draw_picture(reinterpret_cast<const std::uint8_t*>(indexes.data()), default_palette(), true,
                 expected.data(), area_width, area_height, area_width);
    const picture_area area = fit_picture(area_width, area_height);
    picture_check check;
    for (int y = 0; y < area_height; ++y) {
        for (int x = 0; x < area_width; ++x) {
            const std::uint32_t seen = shot.at(area_x + x, area_y + y);
            const std::uint32_t wanted =
                expected[static_cast<std::size_t>(y) * static_cast<std::size_t>(area_width) +
                         static_cast<std::size_t>(x)];
            const bool inside = x >= area.x && x < area.x + area.width && y >= area.y &&
                                y < area.y + area.height;
            // The counts take in the picture without its bars, and figure_compared only its pixels
            // that are not black. A mismatch counts anywhere in the area.
            check.compared += inside;
            check.figure_compared += inside && wanted != 0;
            // The count goes up for each differing pixel, but its old value is 0 just once, so
            // only the first difference is written out.
            if (seen != wanted && check.mismatches++ == 0) {
                char text[120];
                std::snprintf(text, sizeof text, "(%d, %d): seen %06X, expected %06X",
                              area_x + x, area_y + y, seen, wanted);
                check.first_mismatch = text;
            }
        }
    }
    return check;
}
