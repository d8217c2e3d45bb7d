// The shared window scaler: sharp at whole multiples, one linear step
// between them, the same integer arithmetic on every host (this test is also
// built for Windows and run under Wine).
#include <gtest/gtest.h>

#include <algorithm>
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

// The rule as the header states it, one output pixel at a time: the centre
// of output pixel i of size placed in the enlargement by the smallest whole
// multiple at ((2i + 1) * enlarged - size) / (2 * size), clamped to its
// edges, and weighed in 256ths between its two nearest enlarged pixels.
struct reference_sample {
    int first;
    int second;
    std::uint32_t weight;
};

reference_sample reference_sample_at(int i, int size, int screen_size) {
    const long long multiple = (size + screen_size - 1) / screen_size;
    const long long enlarged = multiple * screen_size;
    const long long position = (2LL * i + 1) * enlarged - size;
    const long long unit = 2LL * size;
    long long index = position < 0 ? 0 : position / unit;
    long long weight = position < 0 ? 0 : position % unit * 256 / unit;
    if (index >= enlarged - 1) {
        index = enlarged - 1;
        weight = 0;
    }
    const long long next = std::min(index + 1, enlarged - 1);
    return {static_cast<int>(index / multiple), static_cast<int>(next / multiple),
            static_cast<std::uint32_t>(weight)};
}

// Across, then down, each channel in 256ths, rounded once at the end.
std::vector<std::uint32_t> reference_scale(const std::vector<std::uint8_t>& screen,
                                           const std::array<std::uint32_t, 256>& colours,
                                           int width, int height) {
    std::vector<reference_sample> across;
    for (int x = 0; x < width; ++x) {
        across.push_back(reference_sample_at(x, width, columns));
    }
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const reference_sample down = reference_sample_at(y, height, rows);
        for (const reference_sample& at : across) {
            const auto colour = [&](int row, int column) {
                return colours[screen[static_cast<std::size_t>(row * columns + column)]];
            };
            std::uint32_t pixel = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                const auto channel = [&](int row) {
                    return (colour(row, at.first) >> shift & 0xFFU) * (256 - at.weight) +
                           (colour(row, at.second) >> shift & 0xFFU) * at.weight;
                };
                const std::uint32_t blended = (channel(down.first) * (256 - down.weight) +
                                               channel(down.second) * down.weight + 32768) >>
                                              16;
                pixel |= blended << shift;
            }
            out.push_back(pixel);
        }
    }
    return out;
}

// Every index of the palette next to many others, and every colour's
// channels far apart: any pixel from the wrong place, weight or rounding
// shows.
std::vector<std::uint8_t> scattered_screen() {
    std::vector<std::uint8_t> screen(columns * rows);
    std::uint32_t state = 12345;
    for (std::uint8_t& index : screen) {
        state = state * 1103515245U + 12345U;
        index = static_cast<std::uint8_t>(state >> 16);
    }
    return screen;
}

// The scaler against the rule at every width from 1 to 4096 and every
// height from 1 to 4096 (the axes are scaled apart, so a sweep of one with
// a few sizes of the other covers it), and at sizes of both at once that
// screens and windows have, odd ones among them.
TEST(PictureScale, EverySizeIsTheRuleExactly) {
    struct size {
        int width;
        int height;
    };
    std::vector<size> cases;
    constexpr int largest = 4096;
    for (int length = 1; length <= largest; ++length) {
        for (int other : {1, 2, 3}) {
            cases.push_back({length, other});
            cases.push_back({other, length});
        }
    }
    for (const size both : {size{1024, 768}, {1023, 767}, {1280, 1024}, {1366, 768}, {1599, 1201},
                            {1920, 1080}, {2560, 1600}, {3840, 2160}, {4096, 3072}, {641, 399},
                            {333, 211}, {321, 201}, {319, 199}}) {
        cases.push_back(both);
    }
    const auto screen = scattered_screen();
    const auto colours = distinct_colours();
    for (const size c : cases) {
        const scaled out = scale(screen, colours, c.width, c.height);
        const std::vector<std::uint32_t> expected =
            reference_scale(screen, colours, c.width, c.height);
        const auto wrong = std::mismatch(out.pixels.begin(), out.pixels.end(), expected.begin());
        if (wrong.first != out.pixels.end()) {
            const auto at = wrong.first - out.pixels.begin();
            ADD_FAILURE() << size_name(c.width, c.height) << ": pixel " << at % c.width << ", "
                          << at / c.width << " is " << std::hex << *wrong.first << ", not "
                          << *wrong.second;
        }
    }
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

// A frame drawn in bands of rows, in any split, is the frame drawn whole.
TEST(PictureScale, AFrameInBandsIsTheWholeFrame) {
    const struct {
        const char* name;
        int width;
        int height;
        int band_rows;
    } cases[] = {
        {"a band a row", 333, 250, 1},
        {"bands across the picture's edges", 1920, 1200, 7},
        {"bars at the sides", 1920, 1080, 200},
        {"bars above and below, bands within them", 1280, 1024, 30},
        {"a whole multiple, bands of its rows", 1280, 800, 4},
        {"an odd size, the last band short", 1001, 751, 64},
        {"one band, larger than the frame", 640, 480, 1000},
    };
    const auto screen = scattered_screen();
    std::vector<std::uint8_t> palette(palette_entry_count * 3);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        palette[i] = static_cast<std::uint8_t>(i * 37 % 64);
    }
    for (const auto& c : cases) {
        const int stride = c.width + 1;
        const std::size_t length =
            static_cast<std::size_t>(stride) * static_cast<std::size_t>(c.height);
        std::vector<std::uint32_t> whole(length, 0x123456), banded(length, 0x123456);
        draw_picture(screen.data(), palette.data(), true, whole.data(), c.width, c.height, stride);
        for (int first = 0; first < c.height; first += c.band_rows) {
            draw_picture_rows(screen.data(), palette.data(), true,
                              banded.data() + static_cast<std::ptrdiff_t>(first) * stride, c.width,
                              c.height, stride, first, first + c.band_rows);
        }
        EXPECT_TRUE(banded == whole) << c.name;
    }
}

}  // namespace
