// The in-memory 320 x 200 screen: framebuffer, palette, drawing state and the
// drawing operations. Every operation clips to the screen pixel by pixel, so a
// point, line or box edge off the screen is left out without a report.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/display.h"

namespace {

constexpr std::uint8_t background_colour = 0;

// The standard VGA default palette, built once: 16 CGA/EGA colours, 16 greys,
// nine 24-hue rings (three intensities, each at three saturations), 8 black.
constexpr std::array<std::uint8_t, palette_entry_count * 3> build_default_palette() {
    std::array<std::uint8_t, palette_entry_count * 3> entries{};
    int next = 0;
    auto add = [&entries, &next](int red, int green, int blue) {
        entries[static_cast<std::size_t>(next * 3)] = static_cast<std::uint8_t>(red);
        entries[static_cast<std::size_t>(next * 3 + 1)] = static_cast<std::uint8_t>(green);
        entries[static_cast<std::size_t>(next * 3 + 2)] = static_cast<std::uint8_t>(blue);
        ++next;
    };

    // The 16 colours of the text modes: black, blue, green, cyan, red, magenta,
    // brown, light grey, then their bright forms.
    constexpr int cga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    for (const auto& colour : cga) {
        add(colour[0], colour[1], colour[2]);
    }

    constexpr int greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (const int grey : greys) {
        add(grey, grey, grey);
    }

    // Each ring runs blue, magenta, red, yellow, green, cyan and back towards
    // blue, in four steps between neighbours; level[0] is the ring's lowest
    // channel value and level[4] its highest.
    constexpr int rings[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
    };
    for (const auto& level : rings) {
        const int low = level[0];
        const int high = level[4];
        for (int step = 0; step < 4; ++step) add(level[step], low, high);
        for (int step = 0; step < 4; ++step) add(high, low, level[4 - step]);
        for (int step = 0; step < 4; ++step) add(high, level[step], low);
        for (int step = 0; step < 4; ++step) add(level[4 - step], high, low);
        for (int step = 0; step < 4; ++step) add(low, high, level[step]);
        for (int step = 0; step < 4; ++step) add(low, level[4 - step], high);
    }
    // The last 8 entries stay black.
    return entries;
}

constexpr std::array<std::uint8_t, palette_entry_count* 3> vga_default_palette =
    build_default_palette();

// The screen's whole state, kept here and changed only by the operations below.
struct in_memory_screen {
    std::uint8_t pixels[screen_pixel_count];
    std::uint8_t palette[palette_entry_count * 3];

    // The rows that may hold a pixel other than 0: clearing the screen need
    // only clear these. A figure touches few rows, and a renderer that draws
    // the figures of many seeds in a row spends most of its time clearing
    // otherwise.
    int dirty_top = 0;
    int dirty_bottom = screen_height - 1;
};

in_memory_screen screen;

// Branches rather than min and max: the range rarely grows, and an
// unconditional store per pixel would chain every pixel to the one before.
inline void mark_rows(int top, int bottom) {
    if (top < screen.dirty_top) screen.dirty_top = top;
    if (bottom > screen.dirty_bottom) screen.dirty_bottom = bottom;
}

inline void set_pixel(int x, int y, std::uint8_t colour) {
    if (x >= 0 && x < screen_width && y >= 0 && y < screen_height) {
        mark_rows(y, y);
        screen.pixels[y * screen_width + x] = colour;
    }
}

void clear_all_pixels() {
    if (screen.dirty_top <= screen.dirty_bottom) {
        std::memset(
            &screen.pixels[screen.dirty_top * screen_width], background_colour,
            static_cast<std::size_t>((screen.dirty_bottom - screen.dirty_top + 1) * screen_width));
    }
    screen.dirty_top = screen_height;
    screen.dirty_bottom = -1;
}

void draw_row(int x1, int x2, int y, std::uint8_t colour) {
    if (y < 0 || y >= screen_height) return;
    const int left = std::max(std::min(x1, x2), 0);
    const int right = std::min(std::max(x1, x2), screen_width - 1);
    if (left <= right) {
        mark_rows(y, y);
        std::memset(&screen.pixels[y * screen_width + left], colour,
                    static_cast<std::size_t>(right - left + 1));
    }
}

void draw_column(int x, int y1, int y2, std::uint8_t colour) {
    if (x < 0 || x >= screen_width) return;
    const int top = std::max(std::min(y1, y2), 0);
    const int bottom = std::min(std::max(y1, y2), screen_height - 1);
    if (top <= bottom) mark_rows(top, bottom);
    for (int y = top; y <= bottom; ++y) screen.pixels[y * screen_width + x] = colour;
}

// Any other slope, 45 degrees included: Bresenham's walk from the first end to
// the second, which for |dx| = |dy| is one pixel across for each pixel down.
void draw_sloped(int x1, int y1, int x2, int y2, std::uint8_t colour) {
    const int dx = std::abs(x2 - x1);
    const int dy = std::abs(y2 - y1);
    const int sx = x2 > x1 ? 1 : -1;
    const int sy = y2 > y1 ? 1 : -1;
    // Both ends beyond the same edge: nothing of the line is on the screen.
    if ((x1 < 0 && x2 < 0) || (y1 < 0 && y2 < 0) || (x1 >= screen_width && x2 >= screen_width) ||
        (y1 >= screen_height && y2 >= screen_height)) {
        return;
    }
    int error = dx - dy;
    int x = x1;
    int y = y1;
    for (;;) {
        set_pixel(x, y, colour);
        if (x == x2 && y == y2) break;
        const int doubled = 2 * error;
        if (doubled > -dy) {
            error -= dy;
            x += sx;
        }
        if (doubled < dx) {
            error += dx;
            y += sy;
        }
    }
}

}  // namespace

void reset_graphics_state() {
    clear_all_pixels();
    std::memcpy(screen.palette, vga_default_palette.data(), sizeof screen.palette);
}

// The clip rectangle is always the whole screen.
void clear_screen() { clear_all_pixels(); }

void plot_point(std::int16_t x, std::int16_t y, int colour) {
    set_pixel(x, y, static_cast<std::uint8_t>(colour));
}

void draw_line(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, int colour) {
    const auto index = static_cast<std::uint8_t>(colour);
    if (y1 == y2) {
        draw_row(x1, x2, y1, index);
    } else if (x1 == x2) {
        draw_column(x1, y1, y2, index);
    } else {
        draw_sloped(x1, y1, x2, y2, index);
    }
}

void draw_box(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, int colour) {
    draw_line(x1, y2, x2, y2, colour);
    draw_line(x1, y1, x2, y1, colour);
    draw_line(x2, y1, x2, y2, colour);
    draw_line(x1, y1, x1, y2, colour);
}

const std::uint8_t* screen_pixels() { return screen.pixels; }
const std::uint8_t* screen_palette() { return screen.palette; }
const std::uint8_t* default_palette() { return vga_default_palette.data(); }
