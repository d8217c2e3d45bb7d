// The figure number drawn from the first random value, the seeds that give
// each number, and the names of the generators they select.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "figure_test_support.h"
#include "figures/figures.h"
#include "support/process.h"

namespace {

using figure_test::value_of;

TEST(FigureNumber, TwelveEqualIntervalsOfTheFirstValue) {
    struct number_case {
        std::uint32_t numerator;  // the first random value times 2^24
        int figure_number;
    };
    // 2^24 / 12 = 1398101.33...: 1398101 is the last value of figure 1.
    // 15379114 / 2^24 times 12 is 10.9999995..., which a single product
    // would round up to 11 and so to figure 12.
    const number_case cases[] = {
        {0, 1},       {1398101, 1},   {1398102, 2},   {8388607, 6},
        {8388608, 7}, {15379114, 11}, {15379115, 12}, {16777215, 12},
    };
    for (const auto& c : cases) {
        const float value = value_of(c.numerator);
        script_random_values(&value, 1);
        EXPECT_EQ(draw_figure_number(), c.figure_number) << c.numerator;
        EXPECT_EQ(random_draw_count(), 1U) << c.numerator;
    }
    script_random_values(nullptr, 0);
}

// Every figure number is given by some seed, its smallest seed and its
// generator's name are those of the figures page, and its generator is named
// once. What each number draws is checked with its generator's worked
// examples, drawn through the figure number as a run draws them.
TEST(FigureNumber, EveryNumberHasASeedAndTheDocumentedName) {
    struct documented_figure {
        std::string name;
        std::int32_t first_seed = -1;
    };
    std::vector<documented_figure> documented(figure_count);
    std::ifstream page(source_directory() / "docs" / "figures.md");
    const std::regex table_row(R"(^\| (\d+) \| `(\w+)` \| .* \| (\d+) \|$)");
    for (std::string line; std::getline(page, line);) {
        std::smatch match;
        if (!std::regex_match(line, match, table_row)) continue;
        const int number = std::stoi(match[1].str());
        if (number < 1 || number > figure_count) continue;
        documented[static_cast<std::size_t>(number - 1)] = {match[2].str(),
                                                            std::stoi(match[3].str())};
    }

    std::vector<std::int32_t> first_seed(figure_count, -1);
    for (std::int32_t seed = 0; seed <= 86400; ++seed) {
        const int number = figure_number_of_seed(seed);
        if (first_seed[static_cast<std::size_t>(number - 1)] < 0) {
            first_seed[static_cast<std::size_t>(number - 1)] = seed;
        }
    }

    std::set<std::string> names;
    for (int number = 1; number <= figure_count; ++number) {
        const auto index = static_cast<std::size_t>(number - 1);
        EXPECT_GE(first_seed[index], 0) << "figure " << number << " is given by no seed";
        EXPECT_EQ(first_seed[index], documented[index].first_seed) << "figure " << number;
        EXPECT_EQ(figure_generators[index].name, documented[index].name) << "figure " << number;
        names.insert(figure_generators[index].name);
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(figure_count));
}

}  // namespace
