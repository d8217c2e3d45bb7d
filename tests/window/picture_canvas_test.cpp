// The picture that the Wayland window draws by the CPU, checked as the
// screenshots of the window tests are: every pixel certain of one source
// pixel shows its colour, the bars are black, at sizes with exact whole
// multiples, with a linear step, and with bars on either side.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/host/posix/wayland/picture_canvas.h"
#include "support/screen_helpers.h"
#include "window/xvfb.h"

namespace {

using namespace screen_test;

screenshot drawn(picture_canvas& canvas, int width, int height, const std::string& indexes,
                 bool graphics) {
    screenshot shot;
    shot.width = width;
    shot.height = height;
    // The stride is wider than the picture, as a buffer's may be; and the
    // buffer holds another picture before, as a reused one does.
    const int stride = width + 3;
    std::vector<std::uint32_t> buffer(static_cast<std::size_t>(stride * height), 0xFFFFFFu);
    canvas.draw(buffer.data(), width, height, stride,
                reinterpret_cast<const std::uint8_t*>(indexes.data()), default_palette(), graphics);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            shot.pixels.push_back(buffer[static_cast<std::size_t>(y * stride + x)]);
        }
    }
    return shot;
}

TEST(PictureCanvas, ShowsTheScreenSharpAt4To3BetweenBlackBars) {
    struct canvas_case {
        const char* name;
        int width;
        int height;
    };
    const canvas_case cases[] = {
        {"16:10, exact 5 x 6", 1920, 1200},
        {"16:9, down from 5 x 6", 1920, 1080},
        {"5:4, bars above and below", 1280, 1024},
        {"4:3, across exact, down linear", 1280, 960},
        {"16:9 kiosk output, bars at the sides", 1280, 720},
        {"small 4:3, across exact, down from 3 times", 640, 480},
    };
    const std::string indexes = pattern_pixels();
    picture_canvas canvas;  // one for all, as a window keeps it across sizes
    for (const auto& c : cases) {
        const screenshot shot = drawn(canvas, c.width, c.height, indexes, true);
        const picture_check check = check_picture(
            shot, indexes, placement_in(0, 0, c.width, c.height), 0, 0, c.width, c.height);
        EXPECT_EQ(check.mismatches, 0) << c.name << ": " << check.first_mismatch;
        EXPECT_GT(check.figure_compared, 0) << c.name;
    }
}

TEST(PictureCanvas, TheTextScreenIsBlack) {
    picture_canvas canvas;
    const screenshot shot = drawn(canvas, 640, 480, pattern_pixels(), false);
    std::size_t lit = 0;
    for (const std::uint32_t pixel : shot.pixels) lit += pixel != 0 ? 1 : 0;
    EXPECT_EQ(lit, 0U);
}

}  // namespace
