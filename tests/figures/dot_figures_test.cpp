// Figure numbers 1 to 3: the dot rectangle, the mirrored dots and the rotated
// dots, fed with scripted random values.
#include <gtest/gtest.h>

#include <cmath>

#include "figure_test_support.h"
#include "figures/figures.h"

namespace {

using namespace figure_test;

// 1000 r + 50 for this r is 274.500000476...: 275 when formed exactly, 274
// when the product and sum are rounded to single first.
const float n_tie_value = value_of(3766485);

// The script gives the width, the height and p, then one value for each cell, so a figure takes 3
// + width x height draws. A cell is lit when its value is above p. Sizes are 64 r + 1 rounded with
// ties to even.
TEST(DotRectangle, WorkedExamples) {
    // 131072 / 2^24 is exactly 1/128, so its multiples put 64 r + 1 exactly on a tie: 1.5, 2.5 and
    // 3.5 for 1, 3 and 5 of them.
    const float one_128th = value_of(131072);
    figure(1).check_cases({
        {"1 x 1, cell above p",
         draw_dot_rectangle,
         {0, 0, 0.25F, 0.5F},
         [] {
             return pixel_set{{160, 100}};
         },
         4},
        {"1 x 1, cell equal to p stays blank",
         draw_dot_rectangle,
         {0, 0, 0.25F, 0.25F},
         [] { return pixel_set{}; },
         4},
        {"1/128 gives w = 2 (1.5 to even)",
         draw_dot_rectangle,
         {one_128th, 0, 0, 0.5F, 0.5F},
         [] { return row(100, 159, 160); },
         5},
        {"3/128 gives w = 2 (2.5 to even)",
         draw_dot_rectangle,
         {3 * one_128th, 0, 0, 0.5F, 0.5F},
         [] { return row(100, 159, 160); },
         5},
        {"5/128 gives w = 4", draw_dot_rectangle, padded({5 * one_128th, 0, 0}, 7, 0.5F),
         [] { return row(100, 158, 161); }, 7},
        // 64 r + 1 = 64.5000038...: 65 exactly, 64 in single precision.
        {"64 r + 1 formed exactly", draw_dot_rectangle,
         padded({value_of(16646145), 0, 0}, 68, 0.5F), [] { return row(100, 128, 192); }, 68},
        {"p of 0.66 as a single and above is drawn again",
         draw_dot_rectangle,
         {0, 0, value_of(11072963), 0.9F, value_of(11072962), value_of(11072963)},
         [] {
             // The third and fourth values are refused as p and the fifth, one step below the
             // limit, is taken. The sixth is then the cell's value and lies just above p, so the
             // pixel is lit. That makes 2 + 3 + 1 = 6 draws.
             return pixel_set{{160, 100}};
         },
         6},
        {"2 x 2 visited column by column; with p = 0 only 0 is blank",
         draw_dot_rectangle,
         {one_128th, one_128th, 0, 0, 0.5F, value_of(1), 0},
         [] {
             // The four cell values are 0, 0.5, 2^-24 and 0. The first goes to (159, 99) and the
             // last to (160, 100), both blank, while even the smallest nonzero value lights its
             // cell.
             return pixel_set{{159, 100}, {160, 99}};
         },
         7},
        {"65 x 65 at its largest", draw_dot_rectangle,
         padded({0.999F, 0.999F, 0}, 3 + 65 * 65, 0.5F),
         [] {
             // 64 x 0.999 + 1 is about 64.94 and rounds to 65, so columns 128 to 192 and rows 68
             // to 132 are full, after 3 + 4225 draws.
             pixel_set all;
             for (int x = 128; x <= 192; ++x) all.merge(column(x, 68, 132));
             return all;
         },
         3 + 65 * 65},
    });
}

// The script order is k = 100 r + 10, the count n, d, then a pair for a and b, each a share of k.
// A pair puts dots at x = 160 - a and 160 + a - d, on rows 100 - b and 100 + b - d. The smallest n
// is 50, hence 3 + 2 x 50 = 103 draws.
TEST(MirroredDots, WorkedExamples) {
    figure(2).check_cases({
        {"n = 275 from an exact 1000 r + 50", draw_mirrored_dots,
         padded({0, n_tie_value, 0}, 3 + 2 * 275, 0),
         [] {
             // With every pair zero all dots fall on the centre, so only the draw count shows n:
             // 553 for 275, where 274 would give 551.
             return pixel_set{{160, 100}};
         },
         3 + 2 * 275},
        {"d = 0 for exactly 0.5; a = 0 puts two dots on each of two pixels", draw_mirrored_dots,
         padded({0, 0, 0.5F, 0, 0.5F}, 103, 0),
         [] {
             // k = 10 and b = 5 give rows 95 and 105. The other 49 pairs are zero and light the
             // centre pixel.
             return pixel_set{{160, 105}, {160, 95}, {160, 100}};
         },
         103},
        {"d = 1 and a = 0: columns 160 and 159 side by side", draw_mirrored_dots,
         padded({0, 0, 0.75F, 0, 0.5F}, 103, 0),
         [] {
             return pixel_set{{160, 104}, {160, 95},  {159, 95},  {159, 104},
                              {160, 99},  {160, 100}, {159, 100}, {159, 99}};
         },
         103},
        {"b = 0: the dots pair up on row 100", draw_mirrored_dots,
         padded({0, 0, 0, 0.3F, 0}, 103, 0),
         [] {
             return pixel_set{{157, 100}, {163, 100}, {160, 100}};
         },
         103},
        {"k = 110, b = 110: the whole quadruple falls off, its draws still made",
         draw_mirrored_dots, padded({0.999F, 0, 0, 0.5F, 0.9999F}, 103, 0),
         [] {
             // b = 110 would need rows -10 and 210. The pixel left over comes from the zero pairs
             // that follow.
             return pixel_set{{160, 100}};
         },
         103},
        {"d = 1: b = 100 reaches rows 0 and 199, b = 101 falls off", draw_mirrored_dots,
         padded({0.999F, 0, 0.75F, 0.5F, 100.0F / 110.0F, 0, 101.0F / 110.0F}, 103, 0),
         [] {
             // k = 110 and a = 55 give columns 105 and 214, and b = 100 gives rows 0 and 199. The
             // next pair has b = 101, whose rows -1 and 200 are off the screen.
             return pixel_set{{105, 199}, {105, 0},   {214, 0},   {214, 199},
                              {160, 99},  {160, 100}, {159, 100}, {159, 99}};
         },
         103},
    });
    // The tie above is real: in single precision the count would be 274.
    EXPECT_EQ(std::nearbyint(1000.0F * n_tie_value + 50.0F), 274.0F);
}

// The script order is n, s, o, d, then a pair for each dot, so a figure takes 4 + 2n draws. Each
// pair is scaled by s to an offset, drawn in four quarter turns.
TEST(RotatedDots, WorkedExamples) {
    figure(3).check_cases({
        {"n = 275 from an exact 1000 r + 50", draw_rotated_dots,
         padded({n_tie_value, 0, 0, 0}, 4 + 2 * 275, 0),
         [] {
             return pixel_set{{160, 100}};
         },
         4 + 2 * 275},
        {"o = 0, d = 1: the last two copies move to (161, 101)", draw_rotated_dots,
         padded({0, 0, 0, 0.75F}, 104, 0),
         [] {
             return pixel_set{{160, 100}, {161, 101}};
         },
         104},
        {"s = 20, o = 8, d = 1: the four quarters", draw_rotated_dots,
         padded({0, 0.25F, 0.5F, 0.75F, 0.25F, 0.5F}, 104, 0),
         [] {
             // The pair gives the offset (5, 10). Its turns (5, 10), (10, -5), (-5, -10) and (-10,
             // 5) are added to the four centres (168, 108), (168, 92), (153, 93) and (153, 109),
             // where the zero pairs also fall. d = 1 moves the last two centres by one pixel each
             // way.
             return pixel_set{{173, 118}, {178, 87}, {148, 83}, {143, 114},
                              {168, 108}, {168, 92}, {153, 93}, {153, 109}};
         },
         104},
        // 60 r + 5 = 8.50000024 gives s = 9 (8 in single precision); then a
        // tie 4.5 goes to 4, and 0.999 x 9 rounds to 9.
        {"s from an exact 60 r + 5; a tie goes to even", draw_rotated_dots,
         padded({0, value_of(978671), 0, 0, 0.5F, 0.999F}, 104, 0),
         [] {
             // The offset is (4, 9), so the first copy is (164, 109). With s = 8 the second part
             // would be 8 and the copy would land on (164, 108).
             return pixel_set{{164, 109}, {169, 96}, {156, 91}, {151, 104}, {160, 100}};
         },
         104},
    });
}

}  // namespace
