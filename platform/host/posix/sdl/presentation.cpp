/*
 * Shows the program's indexed screen through an SDL renderer and helps to choose the video driver
 * it runs on. choose_video_drivers comes before SDL's video starts; then a presentation is opened
 * on a window or a surface, and for each frame update_presentation turns the pixels into colours
 * in the screen texture and draw_presentation enlarges and presents it. The presentation struct
 * holds the renderer, both textures and their sizes, and close_presentation gives them all back.
 */
#include "platform/host/posix/sdl/presentation.h"

#include "platform/host/posix/sdl/sdl_library.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/display.h"
#include "platform/host/picture_fit.h"

namespace {

// The smallest whole multiple of size that reaches target, within the limit.
int whole_multiple(int size, int target, int limit) {
    // Rounds up: 320 towards 1440 gives (1440 + 319) / 320 = 5, so 1600. With a limit of 1500 the
    // factor drops to 4, so 1280. It never falls below 1, even where the limit is smaller than
    // size.
    int factor = std::max(1, (target + size - 1) / size);
    if (limit > 0) {
        factor = std::max(1, std::min(factor, limit / size));
    }
    return size * factor;
}

// Keeps the texture while the size stays the same, so it is made anew only after a resize or after
// forget_scaled_texture.
bool make_scaled_texture(presentation& shown, int width, int height) {
    if (shown.scaled_texture != nullptr && shown.scaled_width == width &&
        shown.scaled_height == height) {
        return true;
    }
    forget_scaled_texture(shown);
    shown.scaled_texture = sdl.CreateTexture(shown.renderer, SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_TARGET, width, height);
    if (shown.scaled_texture == nullptr) {
        return false;
    }
    // Applies when this texture is copied to the output, the second step; the first step takes its
    // nearest-neighbour mode from the screen texture.
    sdl.SetTextureScaleMode(shown.scaled_texture, SDL_ScaleModeLinear);
    shown.scaled_width = width;
    shown.scaled_height = height;
    return true;
}

// The index changes with how SDL was built, so the driver is searched by name. The -1 for not
// found leaves SDL to pick one by the flags.
int software_renderer_index() {
    const int count = sdl.GetNumRenderDrivers();
    for (int i = 0; i < count; ++i) {
        SDL_RendererInfo info{};
        if (sdl.GetRenderDriverInfo(i, &info) == 0 && info.name != nullptr &&
            std::strcmp(info.name, "software") == 0) {
            return i;
        }
    }
    return -1;
}

bool is_headless_driver(const char* driver) {
    return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
           std::strcmp(driver, "evdev") == 0;
}

// True when SDL_VIDEODRIVER (a name, or a comma-separated list) names driver.
bool driver_was_asked_for(const char* driver) {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked == nullptr) {
        return false;
    }
    const std::size_t driver_length = std::strlen(driver);
    for (const char* name = asked;; ++name) {
        const char* comma = std::strchr(name, ',');
        const std::size_t length =
            comma != nullptr ? static_cast<std::size_t>(comma - name) : std::strlen(name);
        // Entries in the list end at a comma, not a null, so the lengths are compared first;
        // otherwise a name that merely starts like driver would match.
        if (length == driver_length && strncasecmp(name, driver, length) == 0) {
            return true;
        }
        if (comma == nullptr) {
            break;
        }
        // Stops on the comma; the loop's own step then moves past it to the next entry.
        name = comma;
    }
    return false;
}

// The rest of a presentation, once its renderer is made (or failed).
bool make_screen_texture(presentation& shown, std::string& message) {
    if (shown.renderer == nullptr) {
        message = sdl.GetError();
        return false;
    }
    SDL_RendererInfo info{};
    if (sdl.GetRendererInfo(shown.renderer, &info) == 0) {
        // Six letters are compared, so "opengles2" counts as well as "opengl".
        shown.uses_opengl = info.name != nullptr && std::strncmp(info.name, "opengl", 6) == 0;
        // A renderer that reports no size leaves max_texture_size at 0, which place_picture takes
        // as no limit.
        if (info.max_texture_width > 0 && info.max_texture_height > 0) {
            shown.max_texture_size = std::min(info.max_texture_width, info.max_texture_height);
        }
    }
    // Streaming, because update_presentation locks it and rewrites the whole picture each time.
    shown.screen_texture =
        sdl.CreateTexture(shown.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                          screen_width, screen_height);
    if (shown.screen_texture == nullptr) {
        // Copied before closing, since the calls made there could change SDL's error text.
        message = sdl.GetError();
        close_presentation(shown);
        return false;
    }
    sdl.SetTextureScaleMode(shown.screen_texture, SDL_ScaleModeNearest);
    return true;
}

// Whether libwayland can look for a compositor: it needs WAYLAND_SOCKET, an
// absolute WAYLAND_DISPLAY or XDG_RUNTIME_DIR, and without them only prints
// an error on standard error.
bool wayland_can_be_looked_for() {
    if (std::getenv("WAYLAND_SOCKET") != nullptr) {
        return true;
    }
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (display != nullptr && display[0] == '/') {
        return true;
    }
    const char* runtime_directory = std::getenv("XDG_RUNTIME_DIR");
    return runtime_directory != nullptr && runtime_directory[0] == '/';
}

}  // namespace

void choose_video_drivers() {
    if (std::getenv("SDL_VIDEODRIVER") != nullptr || wayland_can_be_looked_for()) {
        return;
    }
    std::string drivers;
    const int count = sdl.GetNumVideoDrivers();
    // Keeps SDL's own order and joins the names with commas, the form the hint expects, for
    // example "x11,offscreen".
    for (int i = 0; i < count; ++i) {
        const char* driver = sdl.GetVideoDriver(i);
        if (driver != nullptr && std::strcmp(driver, "wayland") != 0) {
            if (!drivers.empty()) {
                drivers += ',';
            }
            drivers += driver;
        }
    }
    if (!drivers.empty()) {
        sdl.SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
}

bool wayland_may_be_tried() {
    const char* asked_for = std::getenv("SDL_VIDEODRIVER");
    // When set, the variable decides alone, whatever the Wayland variables say.
    if (asked_for != nullptr) {
        return std::strstr(asked_for, "wayland") != nullptr;
    }
    return wayland_can_be_looked_for();
}

bool video_driver_shows_windows() {
    const char* driver = sdl.GetCurrentVideoDriver();
    return driver != nullptr && (!is_headless_driver(driver) || driver_was_asked_for(driver));
}

picture_placement place_picture(int output_width, int output_height, int max_texture_size) {
    const picture_area area = fit_picture(output_width, output_height);
    picture_placement placement;
    // No room for a picture: the placement stays all zeros.
    if (area.width == 0) {
        return placement;
    }
    placement.x = area.x;
    placement.y = area.y;
    placement.width = area.width;
    placement.height = area.height;
    // Width and height get separate factors. A 4:3 picture of 1440 x 1080 starts from 1600 x 1200,
    // which is 5 times 320 and 6 times 200, and the linear step shrinks it from there.
    placement.scaled_width = whole_multiple(screen_width, placement.width, max_texture_size);
    placement.scaled_height = whole_multiple(screen_height, placement.height, max_texture_size);
    return placement;
}

// Tries renderers from the most wanted to the least: software for a quick start, then SDL's choice
// with vsync, then without. The old contents of shown are overwritten, not freed, so an open
// presentation must be closed first.
bool open_presentation(SDL_Window* window, renderer_choice choice, presentation& shown,
                       std::string& message) {
    shown = {};
    // A render driver set by the user goes before the quick start.
    if (choice == renderer_choice::quick_start && sdl.GetHint(SDL_HINT_RENDER_DRIVER) == nullptr) {
        shown.renderer = sdl.CreateRenderer(window, software_renderer_index(),
                                            SDL_RENDERER_SOFTWARE | SDL_RENDERER_PRESENTVSYNC);
    }
    if (shown.renderer == nullptr) {
        shown.renderer = sdl.CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    }
    if (shown.renderer == nullptr) {
        shown.renderer = sdl.CreateRenderer(window, -1, 0);
    }
    return make_screen_texture(shown, message);
}

// The renderer draws straight into the canvas, so the surface must stay alive until the
// presentation is closed.
bool open_canvas_presentation(SDL_Surface* canvas, presentation& shown, std::string& message) {
    shown = {};
    shown.renderer = sdl.CreateSoftwareRenderer(canvas);
    return make_screen_texture(shown, message);
}

void update_presentation(presentation& shown, const std::uint8_t* pixels,
                         const std::uint8_t* palette, bool graphics) {
    void* locked = nullptr;
    int pitch = 0;
    // On failure the texture keeps the previous frame.
    if (sdl.LockTexture(shown.screen_texture, nullptr, &locked, &pitch) != 0) {
        return;
    }
    auto* rows = static_cast<std::uint8_t*>(locked);
    if (!graphics) {
        // Locked memory need not hold the old picture, so the black must be written to each row.
        for (int y = 0; y < screen_height; ++y) {
            std::memset(rows + y * pitch, 0, screen_width * 4);
        }
    } else {
        // The palette is converted once per frame, leaving a single table lookup for each pixel.
        std::uint32_t colours[palette_entry_count];
        for (int i = 0; i < palette_entry_count; ++i) {
            colours[i] =
                0xFF000000u |
                static_cast<std::uint32_t>(expand_channel_to_8_bits(palette[i * 3])) << 16 |
                static_cast<std::uint32_t>(expand_channel_to_8_bits(palette[i * 3 + 1])) << 8 |
                expand_channel_to_8_bits(palette[i * 3 + 2]);
        }
        for (int y = 0; y < screen_height; ++y) {
            // Rows are pitch bytes apart, which can be more than the width times 4, while the
            // source rows follow each other without gaps.
            auto* row = reinterpret_cast<std::uint32_t*>(rows + y * pitch);
            const std::uint8_t* source = pixels + y * screen_width;
            for (int x = 0; x < screen_width; ++x) {
                row[x] = colours[source[x]];
            }
        }
    }
    sdl.UnlockTexture(shown.screen_texture);
}

void draw_presentation(presentation& shown) {
    int output_width = 0;
    int output_height = 0;
    // Asked for at each frame, so a resized window gets its new placement without further notice.
    sdl.GetRendererOutputSize(shown.renderer, &output_width, &output_height);
    const picture_placement placement =
        place_picture(output_width, output_height, shown.max_texture_size);
    const SDL_Rect target{placement.x, placement.y, placement.width, placement.height};

    // Without render targets, or when the texture cannot be made, the screen texture is stretched
    // to the final size in one nearest-neighbour step.
    const bool scaled = sdl.RenderTargetSupported(shown.renderer) == SDL_TRUE &&
                        make_scaled_texture(shown, placement.scaled_width, placement.scaled_height);
    if (scaled) {
        sdl.SetRenderTarget(shown.renderer, shown.scaled_texture);
        sdl.RenderCopy(shown.renderer, shown.screen_texture, nullptr, nullptr);
        // Back to the window before clearing, or the clear would wipe the enlargement just drawn.
        sdl.SetRenderTarget(shown.renderer, nullptr);
    }
    // The clear paints the letterbox bars, and is needed each time because the buffer's contents
    // are undefined after presenting.
    sdl.SetRenderDrawColor(shown.renderer, 0, 0, 0, 255);
    sdl.RenderClear(shown.renderer);
    sdl.RenderCopy(shown.renderer, scaled ? shown.scaled_texture : shown.screen_texture, nullptr,
                   &target);
    sdl.RenderPresent(shown.renderer);
}

void finish_presentation(presentation& shown) {
    // The software renderer has already synchronised with the display server
    // when presenting; OpenGL may still be drawing.
    if (shown.uses_opengl) {
        using finish_function = void (*)();
        // Looked up at run time, so the program need not link to OpenGL.
        auto finish = reinterpret_cast<finish_function>(sdl.GL_GetProcAddress("glFinish"));
        if (finish != nullptr) {
            finish();
        }
    }
}

// The zeroed size and null pointer make make_scaled_texture build a new texture at the next draw.
void forget_scaled_texture(presentation& shown) {
    if (shown.scaled_texture != nullptr) {
        sdl.DestroyTexture(shown.scaled_texture);
    }
    shown.scaled_texture = nullptr;
    shown.scaled_width = 0;
    shown.scaled_height = 0;
}

// Textures go before the renderer, because destroying the renderer frees its textures and would
// leave these pointers dangling. The reset at the end makes a second call harmless.
void close_presentation(presentation& shown) {
    forget_scaled_texture(shown);
    if (shown.screen_texture != nullptr) {
        sdl.DestroyTexture(shown.screen_texture);
    }
    if (shown.renderer != nullptr) {
        sdl.DestroyRenderer(shown.renderer);
    }
    shown = {};
}
