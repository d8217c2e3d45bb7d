// The shared window scaler: sharp at whole multiples, one linear step
// between them, the same integer arithmetic on every host (this test is also
// built for Windows and run under Wine).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/host/picture_fit.h"

namespace {

constexpr int columns = 320;
constexpr int rows = 200;

struct scaled {
    int width;
    int height;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

scaled scale(const std::vector<std::uint8_t>& screen, const std::array<std::uint32_t, 256>& colours,
             int width, int height) {
    scaled out{width, height,
               std::vector<std::uint32_t>(static_cast<std::size_t>(width) *
                                          static_cast<std::size_t>(height))};
    scale_picture(screen.data(), colours.data(), width, height, out.pixels.data(), width);
    return out;
}

// A colour of every index, each channel different, so that a pixel from
// the wrong place or a channel mixed up shows.
std::array<std::uint32_t, 256> distinct_colours() {
    std::array<std::uint32_t, 256> colours{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        colours[i] = i << 16 | (255 - i) << 8 | (i * 7 & 0xFF);
    }
    return colours;
}

// Every pixel an index of its own place.
std::vector<std::uint8_t> patterned_screen() {
    std::vector<std::uint8_t> screen(columns * rows);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            screen[static_cast<std::size_t>(y * columns + x)] =
                static_cast<std::uint8_t>((x * 13 + y * 29) & 0xFF);
        }
    }
    return screen;
}

std::string size_name(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

TEST(PictureScale, WholeMultiplesAreEachScreenPixelRepeated) {
    const struct {
        int width;
        int height;
    } cases[] = {{320, 200}, {640, 400}, {1600, 1200}, {1280, 1000}, {960, 200}, {320, 1400}};
    const auto screen = patterned_screen();
    const auto colours = distinct_colours();
    for (const auto& c : cases) {
        const scaled out = scale(screen, colours, c.width, c.height);
        const int across = c.width / columns;
        const int down = c.height / rows;
        int wrong = 0;
        for (int y = 0; y < c.height && wrong == 0; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const std::uint8_t index =
                    screen[static_cast<std::size_t>(y / down * columns + x / across)];
                if (out.at(x, y) != colours[index]) {
                    ADD_FAILURE() << size_name(c.width, c.height) << ": pixel " << x << ", " << y
                                  << " is " << std::hex << out.at(x, y) << ", not "
                                  << colours[index];
                    ++wrong;
                    break;
                }
            }
        }
    }
}

TEST(PictureScale, OneColourStaysThatColourAtAnySize) {
    const struct {
        int width;
        int height;
    } cases[] = {{1, 1}, {333, 211}, {1280, 960}, {1440, 1080}, {3000, 17}, {17, 3000}};
    const std::vector<std::uint8_t> screen(columns * rows, 9);
    const auto colours = distinct_colours();
    for (const auto& c : cases) {
        const scaled out = scale(screen, colours, c.width, c.height);
        int others = 0;
        for (std::uint32_t pixel : out.pixels) {
            others += pixel != colours[9] ? 1 : 0;
        }
        EXPECT_EQ(others, 0) << size_name(c.width, c.height);
    }
}

// Between whole multiples the picture stays sharp: an edge between two
// colours, across or down, is at most one output pixel of blend, in its
// place, and that pixel's channels lie between the two colours'.
TEST(PictureScale, AnEdgeBetweenMultiplesBlendsAtMostOnePixel) {
    const struct {
        int width;
        int height;
    } cases[] = {{1440, 1080}, {1280, 960}, {1000, 750}, {333, 250}, {1919, 1199}};
    std::array<std::uint32_t, 256> colours{};
    colours[1] = 0xFFC040;  // colour 0 is black
    for (bool down : {false, true}) {
        std::vector<std::uint8_t> screen(columns * rows);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < columns; ++x) {
                screen[static_cast<std::size_t>(y * columns + x)] =
                    (down ? y >= rows / 2 : x >= columns / 2) ? 1 : 0;
            }
        }
        for (const auto& c : cases) {
            const std::string name = size_name(c.width, c.height) + (down ? ", down" : ", across");
            const scaled out = scale(screen, colours, c.width, c.height);
            const int length = down ? c.height : c.width;
            int blended = 0;
            int first_coloured = -1;
            for (int i = 0; i < length; ++i) {
                const std::uint32_t pixel = down ? out.at(c.width / 3, i) : out.at(i, c.height / 3);
                if (pixel == colours[1]) {
                    first_coloured = first_coloured < 0 ? i : first_coloured;
                    continue;
                }
                if (pixel == 0) {
                    EXPECT_LT(first_coloured, 0) << name << ": black again at " << i;
                    continue;
                }
                ++blended;
                EXPECT_LE(pixel >> 8 & 0xFF, 0xC0U) << name << ": at " << i;
                EXPECT_LE(pixel & 0xFF, 0x40U) << name << ": at " << i;
            }
            EXPECT_LE(blended, 1) << name;
            EXPECT_NEAR(first_coloured, length / 2, 1) << name;
        }
    }
}

// One pixel short of a whole multiple, the output pixel at the edge has its
// centre half-way between the last black and the first coloured pixel:
// half of each, rounded once (0xFF, 0xC0, 0x40 halved to 0x80, 0x60, 0x20).
TEST(PictureScale, BetweenMultiplesThePixelAtAnEdgeIsItsLinearBlend) {
    const struct {
        const char* name;
        int width;
        int height;
        bool down;
        int at;
    } cases[] = {
        {"one row short", 320, 199, true, 99},
        {"one column short", 319, 200, false, 159},
        {"a whole multiple, then one row short", 640, 399, true, 199},
    };
    std::array<std::uint32_t, 256> colours{};
    colours[1] = 0xFFC040;
    for (const auto& c : cases) {
        std::vector<std::uint8_t> screen(columns * rows);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < columns; ++x) {
                screen[static_cast<std::size_t>(y * columns + x)] =
                    (c.down ? y >= rows / 2 : x >= columns / 2) ? 1 : 0;
            }
        }
        const scaled out = scale(screen, colours, c.width, c.height);
        const std::uint32_t pixel = c.down ? out.at(5, c.at) : out.at(c.at, 5);
        EXPECT_EQ(pixel, 0x806020U) << c.name << ": " << std::hex << pixel;
    }
}

// A window's whole frame: the picture exactly in fit_picture's area, black
// bars around it, every pixel written whatever the buffer held before, and
// rows a stride apart that is wider than the frame, as a buffer's may be.
TEST(PictureScale, TheFrameIsThePictureExactlyBetweenBlackBars) {
    const struct {
        const char* name;
        int width;
        int height;
    } cases[] = {
        {"16:10, exact 5 x 6", 1920, 1200},
        {"16:9, down from 5 x 6, bars at the sides", 1920, 1080},
        {"5:4, bars above and below", 1280, 1024},
        {"the viewer's smallest, below the screen's size", 160, 120},
        {"an odd size", 1001, 751},
    };
    const std::vector<std::uint8_t> screen(columns * rows, 1);
    std::vector<std::uint8_t> palette(palette_entry_count * 3, 0);
    palette[3] = palette[4] = palette[5] = 63;  // colour 1 white, the rest black
    constexpr std::uint32_t unwritten = 0x123456;
    for (const auto& c : cases) {
        const picture_area area = fit_picture(c.width, c.height);
        const int stride = c.width + 3;
        for (const bool graphics : {true, false}) {
            std::vector<std::uint32_t> frame(
                static_cast<std::size_t>(stride) * static_cast<std::size_t>(c.height), unwritten);
            draw_picture(screen.data(), palette.data(), graphics, frame.data(), c.width, c.height,
                         stride);
            long wrong = 0;
            long past_the_row = 0;
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < stride; ++x) {
                    const std::uint32_t pixel =
                        frame[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) +
                              static_cast<std::size_t>(x)];
                    if (x >= c.width) {
                        past_the_row += pixel != unwritten ? 1 : 0;
                        continue;
                    }
                    const bool inside = x >= area.x && x < area.x + area.width && y >= area.y &&
                                        y < area.y + area.height;
                    wrong += pixel != (inside && graphics ? 0xFFFFFFU : 0U) ? 1 : 0;
                }
            }
            const std::string name = std::string(c.name) + (graphics ? "" : ", text mode (black)");
            EXPECT_EQ(wrong, 0) << name;
            EXPECT_EQ(past_the_row, 0) << name;
        }
    }
}

}  // namespace
