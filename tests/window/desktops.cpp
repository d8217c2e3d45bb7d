/*
 * Starts headless compositors, a window manager and a terminal-bound program as child processes,
 * and drives them for window tests. start_sway and start_cage fill a sway_session through
 * prepare_session, then share launch_compositor, which forks and polls until the Wayland socket is
 * there. The session then supplies the environment and user for the tools run against it: grim,
 * xrandr and swaymsg. start_held_run keeps a program waiting at its key prompt on a
 * pseudo-terminal, and end_held_run sends the key and collects the exit status. What is started
 * here has to be ended by the matching stop or end function, which also resets the pid.
 */
#include "window/desktops.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/process.h"

namespace {

// A missing or empty file gives an empty string, which start_sway's readiness check takes as "not
// yet".
std::string first_line(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Starts the compositor (sway or cage, by its command line) as the
// session's user on the headless backend, and waits until its socket is
// there and ready() says the rest is.
bool launch_compositor(sway_session& session, const std::vector<std::string>& command, int outputs,
                       std::string& error, const std::function<bool()>& ready) {
    const std::filesystem::path& directory = session.directory;
    const std::string name = std::filesystem::path(command.front()).filename().string();
    const std::string output_count = std::to_string(outputs);
    const pid_t child = fork();
    if (child == 0) {
        const int log =
            open((directory / (name + ".log")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        // Inherited values would point the compositor, or what it starts, at the display of
        // whoever runs the tests.
        for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SWAYSOCK",
                                     "I3SOCK", "SDL_VIDEODRIVER"}) {
            unsetenv(variable);
        }
        setenv("XDG_RUNTIME_DIR", session.runtime_directory.c_str(), 1);
        setenv("HOME", directory.c_str(), 1);
        setenv("WLR_BACKENDS", "headless", 1);
        setenv("WLR_HEADLESS_OUTPUTS", output_count.c_str(), 1);
        // pixman draws in software, so no GPU is needed; the next setting lets wlroots start
        // without input devices.
        setenv("WLR_RENDERER", "pixman", 1);
        setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
        // Comes after the log is opened, so that file is opened with the test's own rights, and
        // before execv, so the compositor itself runs as the session's user.
        if (session.as_user) session.as_user();
        std::vector<char*> arguments;
        for (const std::string& argument : command) {
            arguments.push_back(const_cast<char*>(argument.c_str()));
        }
        // execv finds the end of the arguments by this null pointer. It does no PATH search
        // either, so command.front() has to be a full path.
        arguments.push_back(nullptr);
        execv(arguments[0], arguments.data());
        // Leaves without running the exit handlers and buffered output copied from the test
        // process. The parent notices the end through waitpid.
        _exit(127);
    }
    session.pid = child;
    const auto start = std::chrono::steady_clock::now();
    while (seconds_since(start) < 20) {
        // A match means the child is already reaped, so the pid is cleared to keep a later
        // stop_sway from signalling a number that may be in use again.
        if (waitpid(child, nullptr, WNOHANG) == child) {
            session.pid = -1;
            error = name + " ended: " + read_file(directory / (name + ".log"));
            return false;
        }
        // With an error code, a directory that cannot be read gives an empty loop instead of an
        // exception, and the next round tries again.
        std::error_code ignored;
        for (const auto& entry :
             std::filesystem::directory_iterator(session.runtime_directory, ignored)) {
            const std::string socket = entry.path().filename().string();
            // The dot test passes over the lock file beside the socket: "wayland-1" is taken,
            // "wayland-1.lock" is not.
            if (socket.rfind("wayland-", 0) == 0 && socket.find('.') == std::string::npos) {
                session.wayland_display = socket;
            }
        }
        // ready() is asked only once the socket has been found, and again each round until it
        // agrees.
        if (!session.wayland_display.empty() && ready()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = name + " did not start: " + read_file(directory / (name + ".log"));
    stop_sway(session);
    return false;
}

// The session's directories, the viewer's copy for its user, and the user.
void prepare_session(const std::filesystem::path& directory, sway_session& session) {
    // Clears what an earlier session left, above all its socket name, which would make
    // launch_compositor believe the new socket is already there.
    session = {};
    session.directory = directory;
    session.runtime_directory = directory / "runtime";
    std::filesystem::create_directory(session.runtime_directory);
    // XDG_RUNTIME_DIR is meant to be accessible to its owner alone, mode 0700.
    std::filesystem::permissions(session.runtime_directory, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(directory / ".bin");
    std::filesystem::copy_file(shapegen_screen_binary(), directory / ".bin" / "shapegen-screen",
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace

bool sway_installed() {
    return !find_program("sway").empty() && !find_program("grim").empty() &&
           !find_program("Xwayland").empty();
}

bool start_sway(const std::filesystem::path& directory, int width, int height,
                sway_session& session, std::string& error, int outputs, int scale) {
    prepare_session(directory, session);
    const auto display_file = directory / "x-display";
    {
        // The block closes the stream, so the whole configuration is on disk before sway is
        // started.
        std::ofstream config(directory / "sway.config");
        for (int output = 0; output < outputs; ++output) {
            // Positions are in logical pixels, hence the division: at width 1280 and scale 2 the
            // second output, HEADLESS-2, starts at 1 * 1280 / 2 = 640, just where the first ends.
            config << "output HEADLESS-" << output + 1 << " resolution " << width << "x" << height
                   << " position " << output * width / scale << " 0 scale " << scale << "\n";
        }
        // sway sets DISPLAY for what it executes, so the shell can pass the XWayland display's
        // name back to the test through the file.
        config << "xwayland enable\n"
               << "exec sh -c 'echo \"$DISPLAY\" > " << display_file.string() << "'\n";
    }
    // Called after the runtime directory, the viewer's copy and the configuration are made, so
    // that they are handed to the user too.
    session.as_user = run_unprivileged_in(directory);
    session.width = width;
    session.height = height;

    const auto sway = find_program("sway");
    return launch_compositor(session, {sway.string(), "-c", (directory / "sway.config").string()},
                             outputs, error, [&session, display_file] {
                                 // The shell creates the file before echo fills it, so an empty
                                 // line means asking again, not failure.
                                 session.x_display = first_line(display_file);
                                 return !session.x_display.empty();
                             });
}

bool cage_installed() { return !find_program("cage").empty() && !find_program("grim").empty(); }

bool start_cage(const std::filesystem::path& directory, const std::vector<std::string>& application,
                sway_session& session, std::string& error) {
    prepare_session(directory, session);
    session.as_user = run_unprivileged_in(directory);
    // wlroots' headless output.
    session.width = 1280;
    session.height = 720;
    // "--" ends cage's own options, so options in the application's command line reach the
    // application.
    std::vector<std::string> command = {find_program("cage").string(), "--"};
    command.insert(command.end(), application.begin(), application.end());
    // The socket alone counts as ready here; the application may not have drawn anything yet.
    return launch_compositor(session, command, 1, error, [] { return true; });
}

void stop_sway(sway_session& session) {
    // A session that never started, or was already stopped, has pid -1 and is left alone, so a
    // second call does no harm.
    if (session.pid > 0) {
        end_child(session.pid, SIGTERM, 10);
    }
    session.pid = -1;
}

std::map<std::string, std::string> wayland_client_environment(const sway_session& session) {
    return {{"XDG_RUNTIME_DIR", session.runtime_directory.string()},
            {"WAYLAND_DISPLAY", session.wayland_display},
            {"SDL_VIDEODRIVER", "wayland"}};
}

std::map<std::string, std::string> xwayland_client_environment(const sway_session& session) {
    return {{"XDG_RUNTIME_DIR", session.runtime_directory.string()},
            {"DISPLAY", session.x_display},
            {"SDL_VIDEODRIVER", "x11"}};
}

bool take_sway_screenshot(const sway_session& session, screenshot& shot, std::string& error,
                          const std::string& output) {
    run_options options;
    // The final "-" sends the picture to standard output, so no file has to be shared with the
    // session's user. Options go in front of it.
    options.arguments = {"-t", "ppm", "-"};
    if (!output.empty()) options.arguments.insert(options.arguments.begin(), {"-o", output});
    options.environment = wayland_client_environment(session);
    options.in_child = session.as_user;
    options.timeout_seconds = 20;
    const run_result result = run_program(find_program("grim"), options);
    const std::string& bytes = result.standard_output;
    // P6, width, height, 255, one white space, then RGB rows.
    std::size_t at = 0;
    // Takes the next word of the header and leaves at on the white space behind it. Past the end
    // it gives an empty string, which the checks below reject.
    auto field = [&]() {
        while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
        const std::size_t begin = at;
        while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
        return bytes.substr(begin, at - begin);
    };
    const std::string magic = field();
    const int width = std::atoi(field().c_str());
    const int height = std::atoi(field().c_str());
    const std::string maximum = field();
    // Steps over exactly one byte. Skipping all white space would be wrong, since the first
    // pixel's bytes can have the same values as blanks or line ends.
    ++at;
    // This keeps the pixel loop inside the buffer: 640 x 480 needs 921600 bytes after the header.
    // shot is not touched until everything has passed.
    if (result.exit_status != 0 || magic != "P6" || maximum != "255" || width <= 0 || height <= 0 ||
        bytes.size() <
            at + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
        error = "grim failed: " + result.standard_error;
        return false;
    }
    shot.width = width;
    shot.height = height;
    shot.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < shot.pixels.size(); ++i) {
        const auto* rgb = reinterpret_cast<const unsigned char*>(bytes.data() + at + i * 3);
        // Packs a pixel as 0xRRGGBB: the bytes 255, 128, 0 become 0xFF8000. Reading them as
        // unsigned keeps values above 127 from turning negative.
        shot.pixels[i] = static_cast<std::uint32_t>(rgb[0]) << 16 |
                         static_cast<std::uint32_t>(rgb[1]) << 8 | rgb[2];
    }
    return true;
}

std::vector<std::string> x_monitor_names(const sway_session& session) {
    run_options options;
    options.arguments = {"--listmonitors"};
    options.environment = xwayland_client_environment(session);
    options.in_child = session.as_user;
    options.timeout_seconds = 10;
    const run_result result = run_program(find_program("xrandr"), options);
    if (result.exit_status != 0) return {};
    // " 0: +*XWAYLAND0 1280/339x960/254+0+0  XWAYLAND0", after "Monitors: 2".
    std::vector<std::pair<int, std::string>> at_x;
    std::istringstream lines(result.standard_output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string number, name, geometry;
        // The heading "Monitors: 2" has only two words, so reading three fails and the line is
        // passed over.
        if (!(fields >> number >> name >> geometry) || number.back() != ':') continue;
        // Drops xrandr's marks in front of the name: "+*XWAYLAND0" becomes "XWAYLAND0".
        name.erase(0, name.find_first_not_of("+*"));
        // The offsets are found from the back: in "1280/339x960/254+1280+0" the last sign starts y
        // and the one before it starts x. atoi reads "+1280" and stops at the next sign, giving
        // 1280; a negative offset keeps its sign.
        const auto y_sign = geometry.find_last_of("+-");
        const auto x_sign = geometry.find_last_of("+-", y_sign - 1);
        if (x_sign == std::string::npos || y_sign == std::string::npos) return {};
        at_x.emplace_back(std::atoi(geometry.c_str() + x_sign), name);
    }
    // Monitors at the same x, such as mirrored ones, stay in xrandr's order.
    std::stable_sort(at_x.begin(), at_x.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (const auto& [x, name] : at_x) names.push_back(name);
    return names;
}

bool run_sway_command(const sway_session& session, const std::string& command) {
    run_options options;
    options.arguments = {command};
    options.in_child = session.as_user;
    options.timeout_seconds = 10;
    const auto start = std::chrono::steady_clock::now();
    while (seconds_since(start) < 10) {
        std::error_code ignored;
        for (const auto& entry :
             std::filesystem::directory_iterator(session.runtime_directory, ignored)) {
            // Looked up anew in each round, because sway's command socket may not be there at the
            // first try.
            if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0) {
                options.environment["SWAYSOCK"] = entry.path().string();
            }
        }
        // swaymsg fails while nothing matches the command's criteria.
        if (run_program(find_program("swaymsg"), options).exit_status == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool focus_sway_window(const sway_session& session, const std::string& title_pattern) {
    // The pattern goes between double quotes as it is, so it must not contain one itself.
    return run_sway_command(session, "[title=\"" + title_pattern + "\"] focus");
}

// Called for its effect on the directory; the function it returns is dropped, as the session
// already holds one in as_user.
void hand_over(const sway_session& session) { run_unprivileged_in(session.directory); }

std::filesystem::path viewer_in(const sway_session& session) {
    // Has to match the place where prepare_session puts the copy.
    return session.directory / ".bin" / "shapegen-screen";
}

bool openbox_installed() { return !find_program("openbox").empty(); }

bool start_openbox(const xvfb_server& server, const std::filesystem::path& directory, pid_t& pid,
                   std::string& error) {
    // openbox runs its start-up command once it manages the screen.
    const auto ready = directory / "openbox-ready";
    const std::string startup = "touch " + ready.string();
    const auto openbox = find_program("openbox");
    pid = fork();
    if (pid == 0) {
        // Opened for both reading and writing, as the one descriptor serves input and output.
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        setenv("DISPLAY", server.display.c_str(), 1);
        setenv("HOME", directory.c_str(), 1);
        execl(openbox.c_str(), "openbox", "--startup", startup.c_str(), nullptr);
        _exit(127);
    }
    const auto start = std::chrono::steady_clock::now();
    // The file made by the start-up command is the signal; a process that merely exists may not
    // manage windows yet.
    while (!std::filesystem::exists(ready)) {
        if (seconds_since(start) > 20 || waitpid(pid, nullptr, WNOHANG) == pid) {
            error = "openbox did not start";
            stop_openbox(pid);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void stop_openbox(pid_t& pid) {
    if (pid > 0) {
        end_child(pid, SIGTERM, 10);
    }
    pid = -1;
}

bool start_held_run(const std::filesystem::path& program, const std::filesystem::path& directory,
                    const std::map<std::string, std::string>& environment,
                    const std::vector<std::string>& unset_environment,
                    const std::function<void()>& in_child, held_run& run) {
    run = {};
    // A directory of that name cannot be opened for writing even by root, whom permission bits
    // would not stop.
    std::filesystem::create_directory(directory / "CONTROL.DTA");  // cannot be written
    // The child gets the new terminal as its standard input, output and error; the parent keeps
    // the other end in run.terminal.
    run.pid = forkpty(&run.terminal, nullptr, nullptr, nullptr);
    if (run.pid == 0) {
        if (chdir(directory.c_str()) != 0) _exit(126);
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        for (const auto& name : unset_environment) unsetenv(name.c_str());
        if (in_child) in_child();
        execl(program.c_str(), "shapegen", nullptr);
        _exit(127);
    }
    if (run.pid < 0) return false;
    const auto start = std::chrono::steady_clock::now();
    // Searches all the output so far, since the prompt may arrive split over several reads.
    while (run.output.find("Hit any key to return to system") == std::string::npos &&
           seconds_since(start) < 20) {
        pollfd fd{run.terminal, POLLIN, 0};
        // Silence for 100 ms is no failure; it only leads back to the time check.
        if (poll(&fd, 1, 100) <= 0) continue;
        char buffer[256];
        const ssize_t got = read(run.terminal, buffer, sizeof buffer);
        // Once the child's side of the terminal is closed, read fails or gives nothing, and the
        // last search decides the result.
        if (got <= 0) break;
        run.output.append(buffer, static_cast<std::size_t>(got));
    }
    // On false, run still holds the pid and the terminal, so end_held_run can clean up after a
    // failed start too.
    return run.output.find("Hit any key to return to system") != std::string::npos;
}

int end_held_run(held_run& run) {
    if (run.pid <= 0) return -1;
    int status = 0;
    pid_t ended = 0;
    const auto start = std::chrono::steady_clock::now();
    // The key is read after a short pause that discards what was typed before.
    while ((ended = waitpid(run.pid, &status, WNOHANG)) == 0 && seconds_since(start) < 20) {
        // Sent again in each round, since an early key may be thrown away. A failed write needs no
        // handling: the loop ends by waitpid or by time.
        [[maybe_unused]] const ssize_t sent = write(run.terminal, "k", 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (ended == 0) {
        kill(run.pid, SIGKILL);
        waitpid(run.pid, &status, 0);
        // Set after waitpid, which would overwrite it; the negative value marks a run that had to
        // be killed.
        status = -1;
    }
    remove_faketime_leftovers(run.pid);
    // Closed only after the run has ended, because closing it earlier would hang up the run's
    // terminal.
    close(run.terminal);
    run = {};
    // An ordinary exit with code 1 gives 1; an end by a signal gives -1, as does the forced kill.
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
