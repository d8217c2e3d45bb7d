// The in-memory 320 x 200 screen with its 256-colour palette, and the drawing
// operations on it. Pure: they change only the framebuffer and drawing state;
// video.h presents the framebuffer on a real display.
#pragma once

#include <cstdint>

inline constexpr int screen_width = 320;
inline constexpr int screen_height = 200;
inline constexpr int screen_pixel_count = screen_width * screen_height;
inline constexpr int palette_entry_count = 256;

// What the 320 x 200 256-colour mode set-up does to the in-memory screen: every
// pixel 0, the default palette in all 256 entries. The background colour is
// always 0 and the clip rectangle always the whole screen. Every drawing call
// names its colour, so no foreground colour is kept.
void reset_graphics_state();

// Sets every pixel of the clip rectangle to the background colour 0.
void clear_screen();

// Drawing. Pixels outside 0..319 x 0..199 are left out without a report.
// Lines and box edges are solid: every pixel from one end to the other, both
// ends included.
void plot_point(std::int16_t x, std::int16_t y, int colour);
void draw_line(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, int colour);
void draw_box(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, int colour);

// The framebuffer: 64000 palette indexes, row by row, 320 to a row.
const std::uint8_t* screen_pixels();
// The palette in use: 256 x (red, green, blue), each 0..63.
const std::uint8_t* screen_palette();
// The standard VGA default 256-colour palette, 768 bytes, each 0..63.
const std::uint8_t* default_palette();

// A 6-bit palette channel scaled to 8 bits: round(v * 255 / 63).
inline constexpr std::uint8_t expand_channel_to_8_bits(std::uint8_t v) {
    return static_cast<std::uint8_t>((v * 255 + 31) / 63);
}
