// Figure numbers 10 to 12: the twin bars and the two diagonal crosses.
#include <gtest/gtest.h>

#include "figure_test_support.h"
#include "figures/figures.h"

namespace {

using namespace figure_test;

// The X of figure 11: four arms of s pixels beyond the centre pixel.
pixel_set centred_cross(int s) {
    // The count s + 1 includes the centre pixel, which all four arms share and the union keeps
    // once. With s = 0 only (160, 100) is left; with s = 50 the first arm ends at (110, 50).
    return unite({diagonal(160, 100, -1, -1, s + 1), diagonal(160, 100, 1, -1, s + 1),
                  diagonal(160, 100, -1, 1, s + 1), diagonal(160, 100, 1, 1, s + 1)});
}

// The X of figure 12: each arm from its own pixel of the 2 x 2 centre block.
pixel_set even_cross(int s) {
    // No pixel is shared here, so s = 0 already gives four. With s = 50 the arms end at (109, 49),
    // (210, 49), (109, 150) and (210, 150).
    return unite({diagonal(159, 99, -1, -1, s + 1), diagonal(160, 99, 1, -1, s + 1),
                  diagonal(159, 100, -1, 1, s + 1), diagonal(160, 100, 1, 1, s + 1)});
}

// The script order is w, e, t. The bars are expected at x = 160 - w + e and x = 160 + w, from row
// 0 down to row t, where w is 150 r and t is 199 r, both rounded with ties to even.
TEST(TwinBars, WorkedExamples) {
    figure(10).check_cases({
        {"w = 0, e = 0 for exactly 0.5, t = 100 (99.5 to even)",
         draw_twin_bars,
         {0, 0.5F, 0.5F},
         [] { return column(160, 0, 100); },
         3},
        {"w = 0, e = 1: adjacent, the first on the right; t = 0",
         draw_twin_bars,
         {0, 0.75F, 0},
         [] {
             // The first bar is at 160 - 0 + 1 = 161 and the second at 160; t = 0 leaves one pixel
             // of each.
             return pixel_set{{161, 0}, {160, 0}};
         },
         3},
        {"0.25 gives w = 38 (37.5 to even)",
         draw_twin_bars,
         {0.25F, 0, 0},
         [] {
             return pixel_set{{122, 0}, {198, 0}};
         },
         3},
        {"0.75 gives w = 112 (112.5 to even); t = 199",
         draw_twin_bars,
         {0.75F, 0.75F, 0.9999F},
         [] {
             // The columns are 160 - 112 + 1 = 49 and 160 + 112 = 272. 199 x 0.9999 is about
             // 198.98, so t reaches the last row, 199.
             return unite({column(49, 0, 199), column(272, 0, 199)});
         },
         3},
        // 150 r = 9.4999999 and 199 r = 10.5000001: w = 9 and t = 11 exactly,
        // 10 and 10 in single precision.
        {"w and t from exact products",
         draw_twin_bars,
         {value_of(1062557), 0, value_of(885230)},
         [] {
             // With single-precision products the bars would stand at 150 and 170 and end on row
             // 10, so both columns and their length show the difference.
             return unite({column(151, 0, 11), column(169, 0, 11)});
         },
         3},
    });
}

// The first value gives s = 99 r. The second asks for a square when it is above 0.5, and only then
// is a third value drawn for q = 100 r, so the draw count is 2 or 3. The square spans 160 - q to
// 160 + q and 100 - q to 100 + q.
TEST(DiagonalCross, WorkedExamples) {
    figure(11).check_cases({
        {"s = 0, no square for exactly 0.5",
         draw_diagonal_cross,
         {0, 0.5F},
         [] {
             return pixel_set{{160, 100}};
         },
         2},
        {"s = 0, q = 0: the same pixel",
         draw_diagonal_cross,
         {0, 0.75F, 0},
         [] {
             // The pixels are those of the case without a square; only the third draw tells the
             // two apart.
             return pixel_set{{160, 100}};
         },
         3},
        {"s = 50 (49.5 to even), q = 12",
         draw_diagonal_cross,
         {0.5F, 0.75F, 0.125F},
         [] {
             // q is 12.5 before rounding and goes down to 12. The next three cases start from
             // 37.5, 62.5 and 87.5 and give 38, 62 and 88, so ties go both ways.
             return unite({centred_cross(50), outline(148, 88, 172, 112)});
         },
         3},
        {"q = 38",
         draw_diagonal_cross,
         {0, 0.75F, 0.375F},
         [] {
             return unite({centred_cross(0), outline(122, 62, 198, 138)});
         },
         3},
        {"q = 62",
         draw_diagonal_cross,
         {0, 0.75F, 0.625F},
         [] {
             return unite({centred_cross(0), outline(98, 38, 222, 162)});
         },
         3},
        {"q = 88",
         draw_diagonal_cross,
         {0, 0.75F, 0.875F},
         [] {
             return unite({centred_cross(0), outline(72, 12, 248, 188)});
         },
         3},
        {"q = 100: the bottom edge on row 200 is not drawn",
         draw_diagonal_cross,
         {0, 0.75F, 0.9999F},
         [] {
             // The square would span rows 0 to 200, and the screen ends at row 199. The outline is
             // therefore put together from its top row and two sides cut at 199.
             return unite(
                 {centred_cross(0), row(0, 60, 260), column(60, 0, 199), column(260, 0, 199)});
         },
         3},
        {"s = 99 at its largest",
         draw_diagonal_cross,
         {0.9999F, 0},
         [] { return centred_cross(99); },
         2},
        // 99 r = 19.4999991: s = 19 exactly, 20 in single precision.
        {"s from an exact 99 r",
         draw_diagonal_cross,
         {value_of(3304603), 0},
         [] { return centred_cross(19); },
         2},
    });
}

TEST(EvenDiagonalCross, WorkedExamples) {
    // A 2 x 2 outline has no inside, so it is the whole block. The lambdas below that use it
    // capture it by copy.
    const pixel_set block = outline(159, 99, 160, 100);
    figure(12).check_cases({
        {"s = 0: the 2 x 2 block", draw_even_diagonal_cross, {0, 0.5F}, [=] { return block; }, 2},
        {"s = 0, q = 0: the square is the same block",
         draw_even_diagonal_cross,
         {0, 0.75F, 0},
         [=] { return block; },
         3},
        {"q = 50 = s: the square through the arms' ends",
         draw_even_diagonal_cross,
         {0.5F, 0.75F, 0.5F},
         [] {
             // The square grows from the block's corners: 159 - 50 = 109, 99 - 50 = 49, 160 + 50 =
             // 210 and 100 + 50 = 150, which are the arms' end pixels.
             return unite({even_cross(50), outline(109, 49, 210, 150)});
         },
         3},
        {"q = 99: along the top and bottom rows",
         draw_even_diagonal_cross,
         {0, 0.75F, 0.99F},
         [=] {
             return unite({block, outline(60, 0, 259, 199)});
         },
         3},
        {"q = 100: only the sides show",
         draw_even_diagonal_cross,
         {0, 0.75F, 0.9999F},
         [=] {
             // With q = 100 the top edge would be on row -1 and the bottom edge on row 200, both
             // off the screen, so only columns 59 and 260 remain.
             return unite({block, column(59, 0, 199), column(260, 0, 199)});
         },
         3},
        {"s = 99 reaches the screen's edges",
         draw_even_diagonal_cross,
         {0.9999F, 0},
         [] { return even_cross(99); },
         2},
    });
}

}  // namespace
