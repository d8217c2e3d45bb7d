// Which display SHAPEGEN_MONITOR and --monitor name, among the displays and
// the names that each goes by.
#include <gtest/gtest.h>

#include "platform/host/monitor_choice.h"

namespace {

TEST(Monitor, ANumberFromOneOrANameOfADisplay) {
    const display_names two = {{"XWAYLAND0", "HEADLESS-1"}, {"XWAYLAND1", "HEADLESS-2"}};
    const display_names unnamed = {{}, {}, {}};
    struct pick_case {
        const char* name;
        const char* wanted;
        const display_names& names;
        std::optional<int> display;
    };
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

}  // namespace
