// How the 320 x 200 indexed screen is shown in an SDL window: through the
// palette, at 4:3 (pixels 1.2 times as tall as wide), as large as fits and
// letterboxed in black, scaled nearest-neighbour up to a whole multiple and
// then by one linear step to the final size, synchronised to the refresh when
// the display has one. Shared by SHAPEGEN's own window and the screen viewer.
#pragma once

#include <cstdint>
#include <string>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;

// Before SDL's video is initialised: SDL tries its drivers in its own order,
// but leaves Wayland out where libwayland could not look for a compositor (no
// WAYLAND_DISPLAY, WAYLAND_SOCKET or XDG_RUNTIME_DIR) and would only print an
// error on standard error. SDL_VIDEODRIVER, when set, still decides.
void choose_video_drivers();

// Whether SDL, started now, would look for a Wayland compositor.
bool wayland_may_be_tried();

// After SDL's video is initialised: false when SDL found no display and fell
// back to a headless driver (offscreen, dummy) that SDL_VIDEODRIVER did not
// name. A headless driver asked for by name is taken as asked.
bool video_driver_shows_windows();

// Where the picture goes in an output of the given size, and the size of the
// whole-multiple enlargement that the last, linear step starts from.
struct picture_placement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int scaled_width = 0;   // 320 x a whole number
    int scaled_height = 0;  // 200 x a whole number
};

// max_texture_size 0 means no limit.
picture_placement place_picture(int output_width, int output_height, int max_texture_size);

// Which renderer a presentation asks SDL for (SDL_RENDER_DRIVER, when set,
// still decides).
enum class renderer_choice {
    // SDL's first choice, normally accelerated, synchronised to the refresh.
    accelerated,
    // Drawn by the CPU straight into the window: no graphics driver to load,
    // so the first frame is up soonest. The display server shows it as sent.
    quick_start,
};

struct presentation {
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* screen_texture = nullptr;  // 320 x 200, the screen through its palette
    SDL_Texture* scaled_texture = nullptr;  // the whole-multiple enlargement
    int scaled_width = 0;
    int scaled_height = 0;
    int max_texture_size = 0;
    bool uses_opengl = false;
};

// Makes the renderer (vsync when it can) and the textures for the window.
bool open_presentation(SDL_Window* window, renderer_choice choice, presentation& shown,
                       std::string& message);

// A presentation drawn by the CPU into a surface (the canvas) rather than a
// window, for windows that take their frames from the program.
bool open_canvas_presentation(SDL_Surface* canvas, presentation& shown, std::string& message);

// Converts the screen through its palette (256 x RGB, 0..63) into the screen
// texture. With graphics false the screen is the text screen, shown black.
void update_presentation(presentation& shown, const std::uint8_t* pixels,
                         const std::uint8_t* palette, bool graphics);

// Draws the screen texture into the window and presents the frame.
void draw_presentation(presentation& shown);

// Returns once the frames presented so far have been drawn.
void finish_presentation(presentation& shown);

// The render targets were lost (device reset, window moved to another
// display): they are made again before the next frame.
void forget_scaled_texture(presentation& shown);

void close_presentation(presentation& shown);
