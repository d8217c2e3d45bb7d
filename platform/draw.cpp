#include "platform/display.h"

// Placeholder: the drawing operations and the default palette come next.
namespace {
std::uint8_t pixels[screen_pixel_count];
std::uint8_t palette[palette_entry_count * 3];
int foreground = 15;
}  // namespace

void reset_graphics_state() {}
void set_foreground_colour(int colour) { foreground = colour; }
int foreground_colour() { return foreground; }
void clear_screen() {}
void plot_point(std::int16_t, std::int16_t, int) {}
void draw_line(std::int16_t, std::int16_t, std::int16_t, std::int16_t, int, std::uint16_t) {}
void draw_box(std::int16_t, std::int16_t, std::int16_t, std::int16_t, int, std::uint16_t) {}
const std::uint8_t* screen_pixels() { return pixels; }
const std::uint8_t* screen_palette() { return palette; }
const std::uint8_t* default_palette() { return palette; }
