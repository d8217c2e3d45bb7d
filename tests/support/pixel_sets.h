// Sets of screen pixels for the drawing and figure tests: the pixels lit on
// the in-memory screen, and the shapes that a test expects them to form.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <set>
#include <utility>

#include "platform/display.h"

namespace pixel_sets {

using pixel_set = std::set<std::pair<int, int>>;

inline pixel_set row(int y, int x1, int x2) {
    pixel_set pixels;
    for (int x = x1; x <= x2; ++x) pixels.insert({x, y});
    return pixels;
}

inline pixel_set column(int x, int y1, int y2) {
    pixel_set pixels;
    for (int y = y1; y <= y2; ++y) pixels.insert({x, y});
    return pixels;
}

// count pixels from (x, y), each sx across and sy down from the one before.
inline pixel_set diagonal(int x, int y, int sx, int sy, int count) {
    pixel_set pixels;
    for (int i = 0; i < count; ++i) pixels.insert({x + i * sx, y + i * sy});
    return pixels;
}

// The outline of the rectangle with these corners, x1 <= x2 and y1 <= y2.
inline pixel_set outline(int x1, int y1, int x2, int y2) {
    pixel_set pixels = row(y1, x1, x2);
    pixels.merge(row(y2, x1, x2));
    pixels.merge(column(x1, y1, y2));
    pixels.merge(column(x2, y1, y2));
    return pixels;
}

inline pixel_set unite(std::initializer_list<pixel_set> parts) {
    pixel_set all;
    for (const auto& part : parts) all.insert(part.begin(), part.end());
    return all;
}

// Only the pixels on the screen.
inline pixel_set on_screen(const pixel_set& pixels) {
    pixel_set visible;
    for (const auto& pixel : pixels) {
        if (pixel.first >= 0 && pixel.first < screen_width && pixel.second >= 0 &&
            pixel.second < screen_height) {
            visible.insert(pixel);
        }
    }
    return visible;
}

// The pixels of the in-memory screen that hold a colour other than 0.
inline pixel_set lit_pixels() {
    pixel_set lit;
    const std::uint8_t* pixels = screen_pixels();
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) {
            if (pixels[y * screen_width + x] != 0) lit.insert({x, y});
        }
    }
    return lit;
}

// Whether every pixel lit on the in-memory screen holds this colour.
inline bool only_colour(std::uint8_t colour) {
    const std::uint8_t* pixels = screen_pixels();
    for (int i = 0; i < screen_pixel_count; ++i) {
        if (pixels[i] != 0 && pixels[i] != colour) return false;
    }
    return true;
}

}  // namespace pixel_sets
