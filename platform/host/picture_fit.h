// Where the 320 x 200 screen goes in an output of a given size (a window, a
// monitor), for every host's window: at 4:3, as large as fits, centred
// between black bars.
#pragma once

#include <algorithm>
#include <cstdint>

struct picture_area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The picture's shape on a 4:3 monitor: 320 x 200 pixels 1.2 times as tall as
// they are wide. Sizes are rounded to the nearest pixel, and are at least one;
// an output with no pixels has no picture (all zero).
inline picture_area fit_picture(int output_width, int output_height) {
    constexpr int aspect_width = 4;
    constexpr int aspect_height = 3;
    picture_area area;
    if (output_width <= 0 || output_height <= 0) {
        return area;
    }
    if (output_width * aspect_height <= output_height * aspect_width) {
        // Width-limited: bars above and below.
        area.width = output_width;
        area.height = std::min(
            output_height, (output_width * aspect_height * 2 + aspect_width) / (aspect_width * 2));
    } else {
        // Height-limited: bars left and right.
        area.height = output_height;
        area.width = std::min(
            output_width, (output_height * aspect_width * 2 + aspect_height) / (aspect_height * 2));
    }
    area.width = std::max(1, area.width);
    area.height = std::max(1, area.height);
    area.x = (output_width - area.width) / 2;
    area.y = (output_height - area.height) / 2;
    return area;
}

// The 320 x 200 screen scaled to a picture_area's size as every host's
// window shows it, sharp: enlarged nearest-neighbour to the smallest whole
// multiple across and down (separately) that reaches the size, then scaled
// once, linearly, to the size. A whole multiple is the enlargement alone,
// each screen pixel exactly k x l output pixels; any other size blends, at
// most, the two neighbours of a pixel edge.
//
// pixels are the 64000 palette indexes, row by row; colours the 256 colours
// as 0x00RRGGBB; picture receives width x height colours of that form, row
// by row, top row first, each row stride_pixels after the one before (a
// 32-bit top-down DIB's, or an XRGB image's, pixels on a little-endian
// machine). The arithmetic is integer, so every host
// draws the same picture: each output pixel's centre is placed in the
// enlargement at ((2i + 1) * enlarged - size) / (2 * size), clamped to its
// edges, and weighed in 256ths between its two nearest enlarged pixels,
// across and then down, rounded once at the end.
void scale_picture(const std::uint8_t* pixels, const std::uint32_t* colours, int width, int height,
                   std::uint32_t* picture, int stride_pixels);

// A window's whole frame of width x height pixels (each row stride_pixels
// after the one before): the screen (64000 palette indexes, 256 x RGB
// 0..63) through the palette, scaled as above into fit_picture's area,
// black around it; with graphics false the text screen, all black.
void draw_picture(const std::uint8_t* pixels, const std::uint8_t* palette, bool graphics,
                  std::uint32_t* output, int width, int height, int stride_pixels);

// The rows [first_row, end_row) of draw_picture's frame alone, the same
// pixels as the whole frame's, into output from its first row: a frame drawn
// in bands, each handed on to the display while the next is drawn.
void draw_picture_rows(const std::uint8_t* pixels, const std::uint8_t* palette, bool graphics,
                       std::uint32_t* output, int width, int height, int stride_pixels,
                       int first_row, int end_row);
