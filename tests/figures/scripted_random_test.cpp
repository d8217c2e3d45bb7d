// The scripted stand-in for the random source that the figure tests draw from.
#include <gtest/gtest.h>

#include "platform/numbers.h"
#include "support/scripted_random.h"

namespace {

TEST(ScriptedRandom, ScriptedValuesAndTheDrawCount) {
    const float script[] = {0.25F, 0.5F};
    script_random_values(script, 2);
    EXPECT_EQ(random_value(), 0.25F);
    EXPECT_EQ(random_value(), 0.5F);
    EXPECT_EQ(random_draw_count(), 2U);
    EXPECT_EQ(random_value(), 0.0F) << "past the script's end";
    script_random_values(nullptr, 0);
    seed_random_in_fresh_process(0);
    EXPECT_EQ(static_cast<double>(random_value()), 12820163 / 16777216.0);
    EXPECT_EQ(random_draw_count(), 1U);
}

}  // namespace
