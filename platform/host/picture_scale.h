// The screen drawn into an output's pixels on the CPU, for the windows that
// take their frames from the program: through the palette, at 4:3 as
// fit_picture places it, enlarged nearest-neighbour to the smallest whole
// multiple (across and down separately) that reaches the picture's size,
// then scaled once, linearly, to it; black bars around.
#pragma once

#include <cstdint>
#include <vector>

// One output pixel along an axis: the blend of two source pixels, the second
// weighing second_weight / 256.
struct picture_tap {
    int first = 0;
    int second = 0;
    std::uint32_t second_weight = 0;
};

// Where each of final_size pixels takes its colour from, along an axis of
// source_size screen pixels.
std::vector<picture_tap> picture_taps(int final_size, int source_size);

// Draws the screen (64000 palette indexes, 256 x RGB 0..63; with graphics
// false the text screen, black) into width x height pixels 0x00RRGGBB, each
// row stride_pixels apart.
void draw_picture(const std::uint8_t* pixels, const std::uint8_t* palette, bool graphics,
                  std::uint32_t* output, int width, int height, int stride_pixels);
