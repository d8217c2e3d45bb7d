// shapegen-screen: create, snapshot and show a shared screen file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/host/screen_create.h"
#include "platform/host/screen_file.h"
#include "platform/host/viewer_window.h"
#include "tools/command_line.h"
#include "tools/png.h"
#include "tools/screen_watch.h"
#include "tools/terminal_view.h"
#include "tools/tool_values.h"

namespace {

// Creates a shared screen file, writes what it shows as a PNG, or displays it live in a window or
// a terminal. run_command takes the command from the first argument and hands the rest to that
// command's function, which parses them with its own CLI::App and returns the exit status that
// main passes to finish_output. Snapshot and the window work on a private copy of the mapped file,
// since other programs may draw on it meanwhile. The window viewer has two threads: a watcher that
// wakes the window on a change, and the main thread, which waits, copies and draws. They share the
// mapping and the watcher record, so the watcher is joined before either goes away.
constexpr std::string_view usage_text =
    "Usage: shapegen-screen create FILE [--mode text|graphics] [--force]\n"
    "  or:  shapegen-screen snapshot FILE OUT.png [--window WIDTHxHEIGHT]\n"
    "  or:  shapegen-screen show FILE [--fullscreen] [--monitor N|NAME]\n"
    "  or:  shapegen-screen show FILE --terminal [--colors 256|truecolor]\n"
    "  or:  shapegen-screen -h | --help | --version\n"
    "\n"
    "A screen file is the shared display of SHAPEGEN and its controller: the\n"
    "video mode, the palette and the 320 x 200 pixels in one 64800-byte file.\n"
    "Run shapegen with SHAPEGEN_SCREEN=FILE to draw on it.\n"
    "\n"
    "create    makes FILE (permissions 0600) in text mode, or with --mode graphics\n"
    "          in the 320 x 200 mode with the default palette and zero pixels.\n"
    "          An existing FILE is replaced only with --force, and only if it is\n"
    "          a regular file.\n"
    "snapshot  writes what the screen shows as a 320 x 200 RGB PNG and prints\n"
    "          the mode; a text screen comes out black. OUT.png - writes the PNG\n"
    "          to standard output (never to a terminal) and the mode to standard\n"
    "          error. With --window the PNG is WIDTH x HEIGHT, as a window of that\n"
    "          size shows the screen: at 4:3, as large as fits, centred between\n"
    "          black bars, scaled as SHAPEGEN's window and the viewer scale it.\n"
    "show      shows FILE in a window, redrawn whenever it changes; a missing\n"
    "          FILE is created in text mode. Alt+Enter switches full screen on\n"
    "          and off; Escape or closing the window quits. --monitor puts it on\n"
    "          a display other than the first: its number (1 is the first) or\n"
    "          its output's name as the desktop reports it. With --terminal it\n"
    "          draws FILE in the terminal instead (two pixels to a character),\n"
    "          for a session without a display; q or Escape quits. Standard\n"
    "          output must be the terminal. Its colours are 24-bit when\n"
    "          COLORTERM is truecolor or 24bit, else the nearest of the\n"
    "          256-colour palette; --colors 256|truecolor chooses.\n"
    "\n"
    "Options:\n"
    "  --mode text|graphics      with create: the mode of the new screen\n"
    "  --force                   with create: replace an existing regular FILE\n"
    "  --window WIDTHxHEIGHT     with snapshot: the PNG as a window of that size\n"
    "                            shows the screen (each side 1 to 8192)\n"
    "  --fullscreen              with show: start full screen\n"
    "  --monitor N|NAME          with show: the display to open the window on\n"
    "  --terminal                with show: draw in the terminal, not a window\n"
    "  --colors 256|truecolor    with show --terminal: the terminal's colours\n"
    "  -h, --help                shows this help, anywhere (on Windows, /? too)\n"
    "  --version                 shows the version\n"
    "Options take their value as --opt VALUE or --opt=VALUE, before or after the\n"
    "operands; -- ends the options. A long option may be shortened to a unique\n"
    "prefix.\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  the work could not be done: FILE or OUT.png cannot be written, FILE is\n"
    "     missing or cannot be read, no window can be opened, the --monitor\n"
    "     display is not there, or what it prints cannot all be written to\n"
    "     standard output or error\n"
    "  2  a bad command line; OUT.png - on a terminal, or show --terminal with\n"
    "     standard output elsewhere; or a FILE of the wrong kind: not a regular\n"
    "     file, not a screen file (size, magic or version), or one that create\n"
    "     would replace without --force\n";

const tool_identity screen_tool{"shapegen-screen", "", usage_text};

// Gives usage errors the name of the command they belong to, while program and usage text stay
// those of the whole tool.
tool_identity command_of_tool(const char* command) {
    return {screen_tool.program, command, usage_text};
}

// Reports under the name of the tool itself, without the command: the trouble lies with a file or
// terminal, not with the syntax that usage_error is for.
int file_error(const std::string& message, int status) {
    return report_error(screen_tool, message, status);
}

// A screen FILE that cannot be used: one of the wrong kind or content is a
// bad argument, a missing or unreadable one a failure to do the work.
int status_for(screen_file_problem problem, const char* path) {
    // Meant for real problems only. A value of none would fall into the default branch and count
    // as a failure, so the callers test for it first.
    switch (problem) {
        case screen_file_problem::missing:
            return exit_failed;
        case screen_file_problem::wrong_size:
        case screen_file_problem::wrong_magic:
        case screen_file_problem::wrong_version:
            return exit_usage;
        default:
            // The problem alone does not tell a directory from a regular file that cannot be read,
            // so the path decides: the directory gives status 2, the unreadable file 1.
            return names_other_than_regular_file(path) ? exit_usage : exit_failed;
    }
}

// Why FILE could not be made, in words that follow its name.
std::string create_failure_reason(const screen_create_outcome& outcome) {
    // Ask only after a failure: none has no case of its own and would end up as the text of an
    // error number.
    switch (outcome.failure) {
        case screen_create_failure::exists:
            return "already exists (--force replaces it)";
        case screen_create_failure::not_regular:
            return std::string(outcome.file_kind) + "; --force replaces only a regular file";
        case screen_create_failure::other_links:
            // For a file that has two hard links this reads "has 2 links; --force replaces only a
            // file with one link".
            return "has " + std::to_string(outcome.links) +
                   " links; --force replaces only a file with one link";
        case screen_create_failure::shortened:
            return "was shortened while it was being rewritten";
        default:
            // The remaining failures are described by the system error number stored in outcome. A
            // new kind of failure without such a number needs its own case above, and a look at
            // status_for_create, whose default is exit_failed.
            return std::strerror(outcome.error);
    }
}

// A create that failed: an existing FILE that it may not replace (without
// --force, or with --force when FILE is no single regular file) is a bad
// argument; anything else a failure to write.
int status_for_create(const screen_create_outcome& outcome) {
    switch (outcome.failure) {
        case screen_create_failure::exists:
        case screen_create_failure::not_regular:
        case screen_create_failure::other_links:
            return exit_usage;
        default:
            return exit_failed;
    }
}

// Parses the options, then leaves the making of the file to create_screen_file and turns its
// outcome into a message and a status. Success prints nothing.
int create_command(const std::vector<std::string>& arguments) {
    const tool_identity tool = command_of_tool("create");
    CLI::App app;
    std::vector<std::string> operands;
    std::uint32_t mode = text_video_mode;
    bool force = false;
    // Dereferencing is allowed because the check has already refused names that
    // parse_video_mode_name does not know.
    app.add_option_function<std::string>(
           "--mode", [&mode](const std::string& name) { mode = *parse_video_mode_name(name); })
        ->check(accepted_by(parse_video_mode_name, "text or graphics"));
    app.add_flag("--force", force)->disable_flag_override();
    // A name without dashes makes this a positional argument. Collecting into a vector accepts
    // extra operands at first, so that the count can be judged below with a message for none and
    // another for too many.
    app.add_option("FILE", operands);
    if (const auto status = parse_command_line(app, tool, arguments)) {
        return *status;
    }
    if (operands.size() != 1) {
        return usage_error(tool,
                           operands.empty() ? "no FILE given" : "only one FILE is made at a time");
    }
    const screen_create_outcome outcome = create_screen_file(operands[0].c_str(), mode, force);
    if (outcome.failure != screen_create_failure::none) {
        return file_error(operands[0] + ": " + create_failure_reason(outcome),
                          status_for_create(outcome));
    }
    return exit_done;
}

// The mode comes from a file that other programs write, so values beyond the two known ones must
// be expected. Their text matches snapshot_command, which draws such a screen black.
const char* mode_description(std::uint32_t mode) {
    switch (mode) {
        case text_video_mode:
            return "text screen";
        case graphics_video_mode:
            return "320 x 200 with 256 colours";
        default:
            return "unknown mode, shown black";
    }
}

// Maps the file, copies it, lets go of it and then works from the copy, so that the mode, palette
// and pixels used for the PNG do not change during the conversion.
int snapshot_command(const std::vector<std::string>& arguments) {
    const tool_identity tool = command_of_tool("snapshot");
    CLI::App app;
    std::vector<std::string> operands;
    std::optional<window_size> window;
    app.add_option("FILE OUT.png", operands);
    app.add_option_function<std::string>(
           "--window", [&window](const std::string& text) { window = parse_window_size(text); })
        ->check(accepted_by(parse_window_size, "a window size WIDTHxHEIGHT (each 1 to 8192)"));
    if (const auto status = parse_command_line(app, tool, arguments)) {
        return *status;
    }
    if (operands.size() != 2) {
        return usage_error(tool, "give the screen FILE and the OUT.png to write");
    }
    const std::string& out_path = operands[1];
    // Checked before the screen file is opened, so a PNG bound for a terminal is refused whatever
    // state FILE is in.
    if (names_standard_output(out_path) && standard_output_is_terminal()) {
        return file_error(binary_to_terminal_message("a PNG"), exit_usage);
    }
    screen_mapping screen;
    std::string error;
    if (const screen_file_problem problem =
            map_screen_file(operands[0].c_str(), false, screen, error);
        problem != screen_file_problem::none) {
        return file_error(error, status_for(problem, operands[0].c_str()));
    }
    std::vector<std::uint8_t> image(screen_file_size);
    screen_reader reader;
    const screen_file_problem problem = copy_screen_image(screen, image.data(), reader);
    // Unmapped before the result of the copy is looked at, so that the failing path releases the
    // mapping too.
    unmap_screen_file(screen);
    if (problem != screen_file_problem::none) {
        // A whole file that cannot be read is no bad argument.
        return file_error(operands[0] + ": " + unusable_screen_reason(problem),
                          problem == screen_file_problem::unbacked ? exit_failed : exit_usage);
    }

    // Taken from the copy and not from the file, so it belongs to the same image as the pixels
    // converted below.
    const std::uint32_t mode = read_u32_le(image.data() + screen_file_mode_offset);
    int width = screen_width;
    int height = screen_height;
    std::basic_string<std::uint8_t> rgb;
    // Here width and height go in as the wanted size. A 1000 x 600 window, for example, holds a
    // 4:3 picture of 800 x 600 between black bars 100 pixels wide. The comparison with
    // graphics_video_mode tells the conversion whether there is a picture to show.
    if (window) {
        width = window->width;
        height = window->height;
        rgb = screen_to_window_rgb(image.data() + screen_file_pixels_offset,
                                   image.data() + screen_file_palette_offset,
                                   mode == graphics_video_mode, width, height);
    } else if (mode == graphics_video_mode) {
        rgb = screen_to_rgb(image.data() + screen_file_pixels_offset,
                            image.data() + screen_file_palette_offset, 1, false, width, height);
    } else {
        // A text screen or an unknown mode has no pixels to show: 320 * 200 * 3 = 192000 zero
        // bytes make a black picture of the usual size.
        rgb.assign(static_cast<std::size_t>(width * height * 3), 0);
    }
    const bool to_standard_output = names_standard_output(out_path);
    // A failed write returns here, so the mode line below appears only once the PNG has been
    // written.
    if (!(to_standard_output ? write_rgb_png_to_standard_output(width, height, rgb.data(), error)
                             : write_rgb_png(out_path, width, height, rgb.data(), error))) {
        return file_error(error, exit_failed);
    }
    // The line moves to standard error when the PNG occupies standard output, where text would
    // damage the image.
    std::fprintf(to_standard_output ? stderr : stdout, "mode %u (%s)\n",
                 static_cast<unsigned>(mode), mode_description(mode));
    return exit_done;
}

// The viewer. The window's events are waited for without a timeout; the
// watcher thread wakes the window when the file changes. A file that becomes
// unusable is shown as a plain black screen until it is whole again.
struct viewer {
    // Used by both threads: the watcher holds a reference to it while draw_viewer copies from it.
    // It must stay mapped until the watcher has been joined.
    screen_mapping screen;
    std::string path;
    // Kept from one draw to the next, whereas a snapshot, which copies once, uses a fresh one.
    screen_reader reader;
    // The channel between the threads. The main thread stores stop and showing_unusable in it
    // while the watcher runs.
    screen_watcher watcher;
    // Belongs to the main thread. The watcher is told of the same state through
    // watcher.showing_unusable.
    bool unusable = false;  // the file was last found unusable
};

// Says once, in the title and on standard error, that the file has become
// unusable, and once on standard output that it is shown again.
void note_usability(viewer& view, screen_file_problem problem) {
    // Acts on a change of state, not on each draw. Draws that find bad, bad and whole give one
    // line on standard error and then one on standard output. If the reason changes while the file
    // stays unusable, the first reason remains in the title.
    const bool unusable = problem != screen_file_problem::none;
    if (unusable == view.unusable) {
        return;
    }
    view.unusable = unusable;
    view.watcher.showing_unusable.store(unusable);
    // Starts from viewer_title() in both directions, so on recovery the title is set without a
    // reason appended.
    std::string title = viewer_title();
    if (unusable) {
        const std::string reason = unusable_screen_reason(problem);
        title += " (unusable: " + reason + ")";
        std::fprintf(stderr, "shapegen-screen: %s: %s; shown black until it is whole again\n",
                     view.path.c_str(), reason.c_str());
    } else {
        std::printf("shapegen-screen: showing %s again\n", view.path.c_str());
        // Standard output may be buffered when it is not a terminal, and the viewer can wait a
        // long time for its next event, so the line is pushed out now.
        std::fflush(stdout);
    }
    set_viewer_title(title);
}

// One full redraw: take the change, copy the file, report its state and draw. The caller keeps
// image between draws, so its memory is allocated the first time and then reused.
void draw_viewer(viewer& view, std::vector<std::uint8_t>& image) {
    // Comes before the copy so that a change arriving during the copy can still be noted and bring
    // another redraw. Taken afterwards, such a change could be dropped and the window left out of
    // date.
    take_screen_change(view.watcher);
    image.resize(screen_file_size);
    const screen_file_problem problem = copy_screen_image(view.screen, image.data(), view.reader);
    note_usability(view, problem);
    if (problem != screen_file_problem::none) {
        // A copy that failed may have left part of an image in the buffer, so it is cleared before
        // its palette and pixels are handed on.
        std::fill(image.begin(), image.end(), std::uint8_t{0});
    }
    // The mode counts only if the copy succeeded. The drawing call is made in either case, because
    // the window must turn black when the file becomes unusable.
    const bool graphics =
        problem == screen_file_problem::none &&
        read_u32_le(image.data() + screen_file_mode_offset) == graphics_video_mode;
    draw_viewer_screen(image.data() + screen_file_pixels_offset,
                       image.data() + screen_file_palette_offset, graphics);
}

// A missing FILE to show is made in text mode and mapped; if another
// program made it meanwhile, that one is shown. The exit status when it
// cannot be shown.
std::optional<int> create_missing_screen(const char* path, screen_mapping& screen) {
    // Created without force, so a file that appeared in the meantime is not replaced. The outcome
    // is not judged yet: if creation failed because the file now exists, mapping it can still
    // succeed.
    const screen_create_outcome outcome = create_screen_file(path, text_video_mode, false);
    std::string error;
    const screen_file_problem problem = map_screen_file(path, false, screen, error);
    // When the file is still missing, the reason why it could not be created says more than that
    // it is not there. Other mapping problems, and a file that vanished again after being created,
    // are reported from the mapping below.
    if (problem == screen_file_problem::missing && outcome.failure != screen_create_failure::none) {
        return file_error(std::string(path) + ": " + create_failure_reason(outcome), exit_failed);
    }
    if (problem != screen_file_problem::none) {
        return file_error(error, status_for(problem, path));
    }
    return std::nullopt;
}

// show --terminal: the screen drawn in the terminal on standard output.
int show_in_terminal_command(const char* path, terminal_colours colours) {
    screen_mapping screen;
    std::string error;
    const screen_file_problem problem = map_screen_file(path, false, screen, error);
    // A missing file alone leads to creation. A file that exists but is of the wrong kind is
    // reported and left as it is.
    if (problem == screen_file_problem::missing) {
        if (const auto status = create_missing_screen(path, screen)) {
            return *status;
        }
    } else if (problem != screen_file_problem::none) {
        return file_error(error, status_for(problem, path));
    }
    const int status = show_in_terminal(screen, path, colours, error);
    // Released before the status is examined, so a failed display does not keep the mapping
    // either.
    unmap_screen_file(screen);
    if (status != exit_done) {
        return file_error(error, status);
    }
    return exit_done;
}

// Handles both ways of showing a file. The options of one are refused with the other before the
// file is touched. The window path then goes through a fixed order: check the file, start video,
// choose the display, create a missing file, open the window, start the watcher.
int show_command(const std::vector<std::string>& arguments) {
    const tool_identity tool = command_of_tool("show");
    CLI::App app;
    std::vector<std::string> operands;
    bool fullscreen = false;
    bool in_terminal = false;
    app.add_flag("--fullscreen", fullscreen)->disable_flag_override();
    app.add_flag("--terminal", in_terminal)->disable_flag_override();
    std::string monitor;
    const CLI::Option* monitor_option = app.add_option("--monitor", monitor);
    // Left unset unless --colors is given, so that the window path can refuse the option and the
    // terminal path can fall back on COLORTERM.
    std::optional<terminal_colours> colours;
    app.add_option_function<std::string>(
           "--colors",
           [&colours](const std::string& name) { colours = parse_terminal_colours(name); })
        ->check(accepted_by(parse_terminal_colours, "256 or truecolor"));
    app.add_option("FILE", operands);
    if (const auto status = parse_command_line(app, tool, arguments)) {
        return *status;
    }
    if (operands.size() != 1) {
        return usage_error(tool, "give one screen FILE");
    }
    // Catches --monitor with an empty value. The tests below take an empty string to mean that the
    // option was not given, and would silently use the default display.
    if (monitor_option->count() > 0 && monitor.empty()) {
        return usage_error(tool, "--monitor needs a display's number or name");
    }
    const char* path = operands[0].c_str();
    if (in_terminal) {
        if (fullscreen) {
            return usage_error(tool, "--fullscreen is for the window, not --terminal");
        }
        if (!monitor.empty()) {
            return usage_error(tool, "--monitor is for the window, not --terminal");
        }
        // Standard output is where the screen gets drawn, so a pipe or a file there is refused
        // before FILE is opened or created.
        if (!standard_output_is_terminal()) {
            return file_error(
                "show --terminal needs a terminal on standard output; run it in one, or leave "
                "out --terminal to show FILE in a window",
                exit_usage);
        }
        // A choice made with --colors wins over the environment: --colors 256 holds even where
        // COLORTERM is truecolor.
        return show_in_terminal_command(
            path, colours.value_or(terminal_colours_from_colorterm(std::getenv("COLORTERM"))));
    }
    if (colours) {
        return usage_error(tool, "--colors is for --terminal, not the window");
    }
    std::string error;
    viewer view;
    view.path = path;
    // A missing file is let through here and dealt with after the display has been found. Other
    // problems end the command before a window system is needed.
    screen_file_problem problem = map_screen_file(path, false, view.screen, error);
    if (problem != screen_file_problem::none && problem != screen_file_problem::missing) {
        return file_error(error, status_for(problem, path));
    }

    if (!start_viewer_video(error)) {
        std::fprintf(stderr, "shapegen-screen: cannot open a window: %s\n", error.c_str());
        return exit_failed;
    }
    if (!monitor.empty() && !choose_viewer_display(monitor, error)) {
        std::fprintf(stderr, "shapegen-screen: %s\n", error.c_str());
        return exit_failed;
    }
    // Left until video has started and the wanted monitor has been found, so that a failure of
    // either does not leave a new screen file behind.
    if (problem == screen_file_problem::missing) {
        if (const auto status = create_missing_screen(path, view.screen)) {
            return *status;
        }
    }
    const std::string title = std::string("SHAPEGEN screen: ") + path;
    if (!open_viewer_window(title.c_str(), fullscreen, error)) {
        std::fprintf(stderr, "shapegen-screen: %s\n", error.c_str());
        return exit_failed;
    }
    // Set before the thread starts, because the watcher uses it to wake the window and must not
    // find it unset.
    view.watcher.post = note_viewer_screen_changed;
    std::thread watching;
    try {
        // std::thread copies its arguments unless they are wrapped. With a copy of the watcher
        // record, the stop flag set below would not reach the thread. The references stay valid
        // because view lives until after the join.
        watching = std::thread(watch_screen, std::cref(view.screen), std::ref(view.watcher));
    } catch (const std::exception& failure) {
        // No thread to be had: a process or memory limit.
        std::fprintf(stderr, "shapegen-screen: cannot watch %s: %s\n", path, failure.what());
        return exit_failed;
    }

    std::vector<std::uint8_t> image;
    // The first picture is drawn without waiting for a change, since the loop below draws only
    // when it is woken and an idle file might not wake it.
    draw_viewer(view, image);
    std::printf("shapegen-screen: showing %s (Escape or closing the window quits)\n", path);
    std::fflush(stdout);
    // A wake for any reason other than redraw ends the viewer.
    while (wait_for_viewer() == viewer_wake::redraw) {
        draw_viewer(view, image);
    }
    // The order matters: the watcher reads the mapping and wakes the window, so it has to be
    // stopped and joined before either is taken away. Destroying a std::thread that has not been
    // joined would also end the program through std::terminate.
    view.watcher.stop.store(true);
    watching.join();
    close_viewer_window();
    unmap_screen_file(view.screen);
    return exit_done;
}

// The command's exit status, before its output is checked.
int run_command(int argc, char** argv) {
    std::vector<std::string> arguments = tool_arguments(argc, argv);
    if (arguments.empty()) {
        return usage_error(screen_tool, "no command given");
    }
    const std::string command = arguments[0];
    // Needs more than one character, so a lone "-" goes on to be reported as an unknown command.
    if (command.size() > 1 && command[0] == '-') {
        // Options of the tool itself: -h, --help and --version.
        CLI::App app;
        // Gets the whole list, with the first argument still in it, because that argument is the
        // option to be parsed. If parsing does not end the program, there is still no command to
        // run.
        if (const auto status = parse_command_line(app, screen_tool, arguments)) {
            return *status;
        }
        return usage_error(screen_tool, "no command given");
    }
    // Drops the command's name, which the command's own parser would otherwise count as its first
    // FILE operand.
    arguments.erase(arguments.begin());
    if (command == "create") {
        return create_command(arguments);
    }
    if (command == "snapshot") {
        return snapshot_command(arguments);
    }
    if (command == "show") {
        return show_command(arguments);
    }
    // Command names must match exactly; the shortening to a unique prefix holds for long options,
    // so "snap" ends up here.
    return usage_error(screen_tool, "unknown command '" + command + "'");
}

}  // namespace

// The streams are prepared before the first message can be written, and the status goes through
// finish_output whether the command succeeded or failed.
int main(int argc, char** argv) {
    start_tool_streams();
    return finish_output(screen_tool, run_command(argc, argv));
}
