// Where the picture goes in a window of any size: as large as fits at 4:3,
// centred between black bars.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/picture_fit.h"

namespace {

TEST(Placement, AsLargeAsFitsAt4To3Centred) {
    struct placement_case {
        const char* name;
        int output_width;
        int output_height;
        picture_area expected;  // x, y, width, height
    };
    const placement_case cases[] = {
        {"16:10", 1920, 1200, {160, 0, 1600, 1200}},
        {"16:9", 1920, 1080, {240, 0, 1440, 1080}},
        {"5:4, bars above and below", 1280, 1024, {0, 32, 1280, 960}},
        {"4:3 exactly", 960, 720, {0, 0, 960, 720}},
        {"one column too wide", 961, 720, {0, 0, 960, 720}},
        {"height rounds to nearest", 1001, 2000, {0, 624, 1001, 751}},
        {"smaller than the screen", 200, 150, {0, 0, 200, 150}},
        {"nothing to draw on", 0, 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const picture_area got = fit_picture(c.output_width, c.output_height);
        const auto text = [](const picture_area& p) {
            return std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(p.width) +
                   "x" + std::to_string(p.height);
        };
        EXPECT_EQ(text(got), text(c.expected)) << c.name;
    }
}

}  // namespace
