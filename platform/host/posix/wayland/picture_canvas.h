// The screen drawn by the CPU into a window's buffer of 32-bit pixels
// (0x00RRGGBB): the picture at 4:3, as large as fits and centred
// (picture_fit.h), black bars around it. It stays sharp: the screen is
// enlarged nearest-neighbour to the smallest whole multiple across and down
// that reaches the picture's size, then scaled once, linearly, to that size.
#pragma once

#include <cstdint>
#include <vector>

class picture_canvas {
public:
    // Draws the screen (64000 palette indexes, 256 x RGB 0..63) into pixels,
    // width x height with stride_pixels to a row. With graphics false it is
    // the text screen, all black.
    void draw(std::uint32_t* pixels, int width, int height, int stride_pixels,
              const std::uint8_t* screen, const std::uint8_t* palette, bool graphics);

private:
    // Along one axis: each output position's two source pixels and the
    // second one's weight out of 256.
    struct taps {
        std::vector<int> first;
        std::vector<int> second;
        std::vector<std::uint32_t> weight;
    };
    static void make_taps(taps& along, int source_size, int final_size);

    taps across_;
    taps down_;
    std::vector<std::uint32_t> rows_;  // each screen row scaled across
};
