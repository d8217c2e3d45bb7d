// Which display SHAPEGEN_MONITOR and --monitor name, among the displays and
// the names that each goes by.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/host/monitor_choice.h"

namespace {

// Displays are numbered from 1 on the command side, but pick_display answers with an index from 0,
// so "2" gives 1 and "0" gives nothing.
TEST(Monitor, ANumberFromOneOrANameOfADisplay) {
    // Each inner list holds all the names of one display, and any of them picks it: "XWAYLAND1"
    // and "HEADLESS-2" both stand for index 1.
    const display_names two = {{"XWAYLAND0", "HEADLESS-1"}, {"XWAYLAND1", "HEADLESS-2"}};
    const display_names unnamed = {{}, {}, {}};
    struct pick_case {
        const char* name;
        const char* wanted;
        const display_names& names;
        std::optional<int> display;
    };
    // The long number is 10^20 + 2, more than 64 bits hold, so it must be refused rather than
    // wrapped round to some small display number. "-1" and "" match no name and give nothing.
    const pick_case cases[] = {
        {"1 is the first", "1", two, 0},
        {"2 is the second", "2", two, 1},
        {"past the count", "3", two, std::nullopt},
        {"0 is none", "0", two, std::nullopt},
        {"leading zeros", "002", two, 1},
        {"a very long number", "100000000000000000002", two, std::nullopt},
        {"a negative number is a name, and none", "-1", two, std::nullopt},
        {"the compositor's name", "HEADLESS-2", two, 1},
        {"the X server's name", "XWAYLAND0", two, 0},
        {"names are exact", "headless-2", two, std::nullopt},
        {"a name not there", "HDMI-A-1", two, std::nullopt},
        {"empty", "", two, std::nullopt},
        {"numbers without names", "3", unnamed, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pick_display(c.wanted, c.names), c.display) << c.name;
    }
    EXPECT_EQ(describe_displays(two), "1 (XWAYLAND0, HEADLESS-1), 2 (XWAYLAND1, HEADLESS-2)");
    EXPECT_EQ(describe_displays(unnamed), "1, 2, 3");
    EXPECT_EQ(describe_displays({}), "none");
}

TEST(Monitor, NumbersThePrimaryFirstThenLeftToRightWhateverTheDesktopsOrder) {
    struct order_case {
        const char* name;
        std::vector<display_place> listed;  // in the desktop's order
        std::vector<int> numbered;          // the listed indexes, from number 1 on
    };
    // Position decides only after the primary flag: the display at x 2560 comes first because it
    // is marked, then x 0, then x 1280, hence {1, 0, 2}. Where x is equal, the smaller y goes
    // first.
    const order_case cases[] = {
        {"side by side, listed the last first", {{1280, 0}, {0, 0}}, {1, 0}},
        {"side by side, listed left to right", {{0, 0}, {1280, 0}}, {0, 1}},
        {"the primary first wherever it lies", {{0, 0}, {2560, 0, true}, {1280, 0}}, {1, 0, 2}},
        {"one above the other", {{0, 960}, {0, 0}}, {1, 0}},
        {"left of the origin", {{0, 0}, {-1280, 200}}, {1, 0}},
        {"at one place, as listed", {{0, 0}, {0, 0}, {0, 0}}, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        std::vector<int> order(c.listed.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
        // The sort must be stable, since displays at one place compare equal both ways and have to
        // keep their listed order.
        std::stable_sort(order.begin(), order.end(), [&c](int a, int b) {
            return numbered_before(c.listed[static_cast<std::size_t>(a)],
                                   c.listed[static_cast<std::size_t>(b)]);
        });
        EXPECT_EQ(order, c.numbered) << c.name;
    }
}

}  // namespace
