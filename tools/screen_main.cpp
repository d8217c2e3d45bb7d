// shapegen-screen: create, snapshot and show a shared screen file.
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend/fullscreen.h"
#include "platform/backend/presentation.h"
#include "platform/backend/sdl_library.h"
#include "platform/display.h"
#include "platform/screen_file.h"
#include "tools/png.h"

namespace {

constexpr int exit_ok = 0;
constexpr int exit_no_display = 1;
constexpr int exit_usage = 2;

const char* const usage_text =
    "Usage:\n"
    "  shapegen-screen create FILE [--mode text|graphics] [--force]\n"
    "  shapegen-screen snapshot FILE OUT.png\n"
    "  shapegen-screen show FILE [--fullscreen]\n"
    "  shapegen-screen --help\n"
    "\n"
    "A screen file is the shared display of SHAPEGEN and its controller: the\n"
    "video mode, the palette and the 320 x 200 pixels in one 64800-byte file.\n"
    "Run shapegen with SHAPEGEN_SCREEN=FILE to draw on it.\n"
    "\n"
    "create    makes FILE (permissions 0600) in text mode, or with --mode graphics\n"
    "          in the 320 x 200 mode with the default palette and zero pixels.\n"
    "          An existing FILE is replaced only with --force.\n"
    "snapshot  writes what the screen shows as a 320 x 200 RGB PNG and prints\n"
    "          the mode; a text screen comes out black.\n"
    "show      shows FILE in a window, redrawn whenever it changes; a missing\n"
    "          FILE is created in text mode. Alt+Enter switches full screen on\n"
    "          and off; Escape or closing the window quits.\n"
    "\n"
    "Exit status: 0 done, 1 no window can be opened, 2 bad arguments or a bad file.\n";

int usage_error(const std::string& message) {
    std::fprintf(stderr, "shapegen-screen: %s\nTry 'shapegen-screen --help'.\n", message.c_str());
    return exit_usage;
}

int file_error(const std::string& message) {
    std::fprintf(stderr, "shapegen-screen: %s\n", message.c_str());
    return exit_usage;
}

bool is_help(const std::string& argument) { return argument == "--help" || argument == "-h"; }

// Splits the arguments after the command into operands and options; an
// option that takes a value ("--mode graphics" or "--mode=graphics") gets it.
struct parsed_arguments {
    std::vector<std::string> operands;
    std::vector<std::pair<std::string, std::string>> options;
};

bool parse_arguments(const std::vector<std::string>& arguments,
                     const std::vector<std::string>& options_with_value,
                     const std::vector<std::string>& flags, parsed_arguments& parsed,
                     std::string& error) {
    bool only_operands = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (only_operands || argument.size() < 2 || argument[0] != '-') {
            parsed.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            only_operands = true;
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        bool takes_value = false;
        for (const auto& option : options_with_value) {
            takes_value = takes_value || option == name;
        }
        bool is_flag = false;
        for (const auto& flag : flags) {
            is_flag = is_flag || flag == name;
        }
        if (takes_value) {
            if (equals != std::string::npos) {
                parsed.options.emplace_back(name, argument.substr(equals + 1));
            } else if (i + 1 < arguments.size()) {
                parsed.options.emplace_back(name, arguments[++i]);
            } else {
                error = "option " + name + " needs a value";
                return false;
            }
        } else if (is_flag && equals == std::string::npos) {
            parsed.options.emplace_back(name, "");
        } else {
            error = "unknown option " + argument;
            return false;
        }
    }
    return true;
}

bool has_option(const parsed_arguments& parsed, const std::string& name, std::string* value) {
    bool found = false;
    for (const auto& [option, option_value] : parsed.options) {
        if (option == name) {
            found = true;
            if (value != nullptr) {
                *value = option_value;
            }
        }
    }
    return found;
}

int create_command(const std::vector<std::string>& arguments) {
    parsed_arguments parsed;
    std::string error;
    if (!parse_arguments(arguments, {"--mode"}, {"--force"}, parsed, error)) {
        return usage_error("create: " + error);
    }
    if (parsed.operands.size() != 1) {
        return usage_error(parsed.operands.empty() ? "create: no FILE given"
                                                   : "create: only one FILE is made at a time");
    }
    std::uint32_t mode = text_video_mode;
    std::string mode_name;
    if (has_option(parsed, "--mode", &mode_name)) {
        if (mode_name == "text") {
            mode = text_video_mode;
        } else if (mode_name == "graphics") {
            mode = graphics_video_mode;
        } else {
            return usage_error("create: --mode is text or graphics, not '" + mode_name + "'");
        }
    }
    if (!create_screen_file(parsed.operands[0].c_str(), mode,
                            has_option(parsed, "--force", nullptr), error)) {
        return file_error(error);
    }
    return exit_ok;
}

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

// A consistent copy of the screen: taken again if a writer changed it while
// it was being copied.
void copy_screen(const screen_mapping& screen, std::vector<std::uint8_t>& copy) {
    copy.resize(screen_file_size);
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::uint32_t before = screen_change_count(screen);
        std::memcpy(copy.data(), screen.bytes, screen_file_size);
        if (screen_change_count(screen) == before) {
            return;
        }
    }
}

int snapshot_command(const std::vector<std::string>& arguments) {
    parsed_arguments parsed;
    std::string error;
    if (!parse_arguments(arguments, {}, {}, parsed, error)) {
        return usage_error("snapshot: " + error);
    }
    if (parsed.operands.size() != 2) {
        return usage_error("snapshot: give the screen FILE and the OUT.png to write");
    }
    screen_mapping screen;
    if (map_screen_file(parsed.operands[0].c_str(), false, screen, error) !=
        screen_file_problem::none) {
        return file_error(error);
    }
    std::vector<std::uint8_t> image;
    copy_screen(screen, image);
    unmap_screen_file(screen);

    const std::uint32_t mode = read_u32_le(image.data() + screen_file_mode_offset);
    int width = screen_width;
    int height = screen_height;
    std::basic_string<std::uint8_t> rgb;
    if (mode == graphics_video_mode) {
        rgb = screen_to_rgb(image.data() + screen_file_pixels_offset,
                            image.data() + screen_file_palette_offset, 1, false, width, height);
    } else {
        rgb.assign(static_cast<std::size_t>(width * height * 3), 0);
    }
    if (!write_rgb_png(parsed.operands[1], width, height, rgb.data(), error)) {
        return file_error(error);
    }
    std::printf("mode %u (%s)\n", static_cast<unsigned>(mode), mode_description(mode));
    return exit_ok;
}

// The viewer. The window's events are waited for without a timeout; a
// watcher thread sleeps on the change counter and posts an event when it
// moves. A writer that wakes the watchers (shapegen does) is seen at once;
// one that only increments the counter, within a frame.
constexpr int change_check_interval_ms = 16;

struct screen_watcher {
    std::atomic<bool> stop{false};
    std::atomic<bool> change_posted{false};
    Uint32 change_event = 0;
};

void watch_screen(const screen_mapping& screen, screen_watcher& watcher) {
    std::uint32_t seen = screen_change_count(screen);
    while (!watcher.stop.load()) {
        const std::uint32_t count = wait_for_screen_change(screen, seen, change_check_interval_ms);
        if (count != seen) {
            seen = count;
            if (!watcher.change_posted.exchange(true)) {
                SDL_Event event{};
                event.type = watcher.change_event;
                SDL_PushEvent(&event);
            }
        }
    }
}

struct viewer {
    SDL_Window* window = nullptr;
    presentation shown;
    screen_mapping screen;
    bool fullscreen = false;
    SDL_Rect windowed{};  // where the window was before full screen
    bool quit = false;
    bool redraw_due = true;
};

void set_fullscreen(viewer& view, bool fullscreen) {
    if (set_desktop_fullscreen(view.window, fullscreen, view.windowed)) {
        view.fullscreen = fullscreen;
    }
    view.redraw_due = true;
}

void handle_viewer_event(viewer& view, const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            view.quit = true;
            break;
        case SDL_KEYDOWN:
            if (event.key.keysym.sym == SDLK_ESCAPE) {
                view.quit = true;
            } else if ((event.key.keysym.sym == SDLK_RETURN ||
                        event.key.keysym.sym == SDLK_KP_ENTER) &&
                       (event.key.keysym.mod & KMOD_ALT) != 0 && event.key.repeat == 0) {
                set_fullscreen(view, !view.fullscreen);
            }
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    view.quit = true;
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                    view.redraw_due = true;
                    break;
                default:
                    break;
            }
            break;
        case SDL_RENDER_TARGETS_RESET:
            forget_scaled_texture(view.shown);
            view.redraw_due = true;
            break;
        case SDL_RENDER_DEVICE_RESET: {
            close_presentation(view.shown);
            std::string error;
            if (!open_presentation(view.window, renderer_choice::accelerated, view.shown, error)) {
                std::fprintf(stderr, "shapegen-screen: the renderer was lost: %s\n", error.c_str());
                view.quit = true;
            }
            view.redraw_due = true;
            break;
        }
        default:
            break;
    }
}

void draw_viewer(viewer& view, std::vector<std::uint8_t>& image) {
    copy_screen(view.screen, image);
    const bool graphics =
        read_u32_le(image.data() + screen_file_mode_offset) == graphics_video_mode;
    update_presentation(view.shown, image.data() + screen_file_pixels_offset,
                        image.data() + screen_file_palette_offset, graphics);
    draw_presentation(view.shown);
}

// The initial window: three times the 4:3 picture, smaller on a small desktop.
void initial_window_size(int& width, int& height) {
    width = 960;
    height = 720;
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        while (width > 320 && (width > usable.w * 9 / 10 || height > usable.h * 9 / 10)) {
            width -= 320;
            height -= 240;
        }
    }
}

int show_command(const std::vector<std::string>& arguments) {
    parsed_arguments parsed;
    std::string error;
    if (!parse_arguments(arguments, {}, {"--fullscreen"}, parsed, error)) {
        return usage_error("show: " + error);
    }
    if (parsed.operands.size() != 1) {
        return usage_error("show: give one screen FILE");
    }
    const char* path = parsed.operands[0].c_str();
    viewer view;
    screen_file_problem problem = map_screen_file(path, false, view.screen, error);
    if (problem != screen_file_problem::none && problem != screen_file_problem::missing) {
        return file_error(error);
    }

    // The shared presentation calls SDL through the platform's loaded copy,
    // which is this program's own SDL.
    if (!load_sdl()) {
        std::fprintf(stderr, "shapegen-screen: cannot open a window: SDL cannot be loaded\n");
        return exit_no_display;
    }
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    choose_video_drivers();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "shapegen-screen: cannot open a window: %s\n", SDL_GetError());
        return exit_no_display;
    }
    if (!video_driver_shows_windows()) {
        std::fprintf(stderr, "shapegen-screen: cannot open a window: no display\n");
        return exit_no_display;
    }
    if (problem == screen_file_problem::missing) {
        // Made in text mode; if another program made it meanwhile, that one
        // is shown.
        std::string create_error;
        const bool created = create_screen_file(path, text_video_mode, false, create_error);
        problem = map_screen_file(path, false, view.screen, error);
        if (problem == screen_file_problem::missing && !created) {
            return file_error(create_error);
        }
        if (problem != screen_file_problem::none) {
            return file_error(error);
        }
    }
    int width = 0;
    int height = 0;
    initial_window_size(width, height);
    const std::string title = std::string("SHAPEGEN screen: ") + path;
    view.windowed = {static_cast<int>(SDL_WINDOWPOS_CENTERED),
                     static_cast<int>(SDL_WINDOWPOS_CENTERED), width, height};
    view.fullscreen = has_option(parsed, "--fullscreen", nullptr);
    view.window = view.fullscreen
                      ? open_fullscreen_window(title.c_str(), SDL_WINDOW_RESIZABLE)
                      : SDL_CreateWindow(title.c_str(), view.windowed.x, view.windowed.y, width,
                                         height, SDL_WINDOW_RESIZABLE);
    if (view.window == nullptr) {
        std::fprintf(stderr, "shapegen-screen: cannot open a window: %s\n", SDL_GetError());
        return exit_no_display;
    }
    SDL_SetWindowMinimumSize(view.window, 160, 120);
    if (!open_presentation(view.window, renderer_choice::accelerated, view.shown, error)) {
        std::fprintf(stderr, "shapegen-screen: cannot draw in the window: %s\n", error.c_str());
        return exit_no_display;
    }

    screen_watcher watcher;
    watcher.change_event = SDL_RegisterEvents(1);
    if (watcher.change_event == static_cast<Uint32>(-1)) {
        std::fprintf(stderr, "shapegen-screen: %s\n", SDL_GetError());
        return exit_no_display;
    }
    std::thread watching(watch_screen, std::cref(view.screen), std::ref(watcher));

    std::vector<std::uint8_t> image;
    draw_viewer(view, image);
    view.redraw_due = false;
    std::printf("shapegen-screen: showing %s (Escape or closing the window quits)\n", path);
    std::fflush(stdout);

    while (!view.quit) {
        SDL_Event event;
        if (SDL_WaitEvent(&event) == 1) {
            do {
                if (event.type == watcher.change_event) {
                    watcher.change_posted.store(false);
                    view.redraw_due = true;
                } else {
                    handle_viewer_event(view, event);
                }
            } while (SDL_PollEvent(&event) == 1);
        }
        if (view.redraw_due && !view.quit) {
            view.redraw_due = false;
            draw_viewer(view, image);
        }
    }
    watcher.stop.store(true);
    watching.join();
    close_presentation(view.shown);
    SDL_DestroyWindow(view.window);
    unmap_screen_file(view.screen);
    SDL_Quit();
    return exit_ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        return usage_error("no command given");
    }
    for (const auto& argument : arguments) {
        if (argument == "--") {
            break;
        }
        if (is_help(argument)) {
            std::fputs(usage_text, stdout);
            return exit_ok;
        }
    }
    const std::string command = arguments[0];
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
    return usage_error("unknown command '" + command + "'");
}
