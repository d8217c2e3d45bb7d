// The picture as the CPU draws it for the windows that take their frames
// from the program: where it goes, what the bars hold, and where its pixels
// come from.
#include "platform/host/picture_scale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "platform/display.h"
#include "platform/host/picture_fit.h"

namespace {

struct output_case {
    const char* name;
    int width;
    int height;
};

const output_case outputs[] = {
    {"16:10, exact 5 x 6", 1920, 1200},
    {"16:9, down from 5 x 6", 1920, 1080},
    {"5:4, down to 960 rows", 1280, 1024},
    {"1024 x 768, down from 4 x 4", 1024, 768},
    {"the viewer's smallest, below the screen's size", 160, 120},
    {"an odd size", 1001, 751},
};

// A palette whose colour 1 is white and every other one black.
std::vector<std::uint8_t> white_one() {
    std::vector<std::uint8_t> palette(palette_entry_count * 3, 0);
    palette[3] = palette[4] = palette[5] = 63;
    return palette;
}

std::vector<std::uint32_t> drawn(const std::vector<std::uint8_t>& pixels,
                                 const std::vector<std::uint8_t>& palette, bool graphics,
                                 int width, int height) {
    // Filled with a colour of no palette's, to see every pixel written.
    std::vector<std::uint32_t> output(static_cast<std::size_t>(width * height), 0x123456);
    draw_picture(pixels.data(), palette.data(), graphics, output.data(), width, height, width);
    return output;
}

TEST(PictureScale, OneColourFillsThePictureExactlyBetweenBlackBars) {
    const std::vector<std::uint8_t> screen(screen_pixel_count, 1);
    for (const auto& c : outputs) {
        const picture_area area = fit_picture(c.width, c.height);
        for (const bool graphics : {true, false}) {
            const auto output = drawn(screen, white_one(), graphics, c.width, c.height);
            long wrong = 0;
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < c.width; ++x) {
                    const bool inside = x >= area.x && x < area.x + area.width && y >= area.y &&
                                        y < area.y + area.height;
                    const std::uint32_t expected = inside && graphics ? 0xFFFFFF : 0;
                    wrong += output[static_cast<std::size_t>(y * c.width + x)] != expected;
                }
            }
            EXPECT_EQ(wrong, 0) << c.name << (graphics ? "" : ", text mode (black)");
        }
    }
}

// Columns and rows of a whole-multiple enlargement show one screen pixel
// each; the linear step blends only neighbours, so along an axis a picture
// pixel never shows more than two screen pixels, and those next to each
// other.
TEST(PictureScale, EachPixelComesFromOneScreenPixelOrTwoNeighbours) {
    for (const auto& c : outputs) {
        const picture_area area = fit_picture(c.width, c.height);
        for (const auto& [taps, size, source_size] :
             {std::tuple{picture_taps(area.width, screen_width), area.width, screen_width},
              std::tuple{picture_taps(area.height, screen_height), area.height, screen_height}}) {
            ASSERT_EQ(static_cast<int>(taps.size()), size) << c.name;
            const bool whole_multiple = size % source_size == 0;
            int previous = 0;
            for (int i = 0; i < size; ++i) {
                const picture_tap& tap = taps[static_cast<std::size_t>(i)];
                EXPECT_TRUE(tap.first >= previous && tap.first < source_size &&
                            (tap.second == tap.first || tap.second == tap.first + 1) &&
                            tap.second_weight < 256)
                    << c.name << ": pixel " << i << " from " << tap.first << " and " << tap.second;
                if (whole_multiple) {
                    EXPECT_EQ(tap.first, i / (size / source_size)) << c.name << ": pixel " << i;
                    EXPECT_EQ(tap.second_weight, 0U) << c.name << ": pixel " << i;
                }
                previous = tap.first;
            }
            EXPECT_EQ(taps.front().first, 0) << c.name;
            EXPECT_EQ(taps.back().second, source_size - 1) << c.name;
        }
    }
}

}  // namespace
