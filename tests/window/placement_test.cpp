// Where the picture goes in a window of any size, and the whole-multiple
// enlargement that the last, linear step starts from.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/posix/sdl/presentation.h"

namespace {

// Checks place_picture against worked values: the position and size of the largest 4:3 picture
// that fits the output, and the size of the enlargement made before it is scaled to fit. A texture
// limit of 0 leaves that enlargement uncapped.
TEST(Placement, AsLargeAsFitsAt4To3CentredFromTheNextWholeMultiple) {
    struct placement_case {
        const char* name;
        int output_width;
        int output_height;
        int max_texture_size;
        picture_placement expected;  // x, y, width, height, scaled width, scaled height
    };
    // For 1920 x 1080 the height decides: 1080 x 4 / 3 is 1440 wide, with (1920 - 1440) / 2 = 240
    // left of it. 1440 / 320 rounds up to 5 and 1080 / 200 to 6, giving 1600 x 1200. A limit of
    // 1024 allows 3 x 320 and 5 x 200.
    const placement_case cases[] = {
        {"16:10, exact 5 x 6", 1920, 1200, 0, {160, 0, 1600, 1200, 1600, 1200}},
        {"16:9, down from 5 x 6", 1920, 1080, 0, {240, 0, 1440, 1080, 1600, 1200}},
        {"5:4, bars above and below", 1280, 1024, 0, {0, 32, 1280, 960, 1280, 1000}},
        {"4:3 exactly", 960, 720, 0, {0, 0, 960, 720, 960, 800}},
        {"one column too wide", 961, 720, 0, {0, 0, 960, 720, 960, 800}},
        {"height rounds to nearest", 1001, 2000, 0, {0, 624, 1001, 751, 1280, 800}},
        {"smaller than the screen: no enlargement", 200, 150, 0, {0, 0, 200, 150, 320, 200}},
        {"texture limit caps the multiple", 1920, 1200, 1024, {160, 0, 1600, 1200, 960, 1000}},
        {"a limit below one screen still gives one",
         1920,
         1200,
         100,
         {160, 0, 1600, 1200, 320, 200}},
        {"nothing to draw on", 0, 0, 0, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const picture_placement got =
            place_picture(c.output_width, c.output_height, c.max_texture_size);
        // Compared as text, a mismatch prints all six numbers at once.
        const auto text = [](const picture_placement& p) {
            return std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(p.width) +
                   "x" + std::to_string(p.height) + " from " + std::to_string(p.scaled_width) +
                   "x" + std::to_string(p.scaled_height);
        };
        EXPECT_EQ(text(got), text(c.expected)) << c.name;
    }
}

}  // namespace
