// Figure numbers 4 and 5: the line stack and the cross.
#include <gtest/gtest.h>

#include "figure_test_support.h"
#include "figures/figures.h"

namespace {

using namespace figure_test;

// n lines from column x1 to x2, the first on row top, step rows apart.
pixel_set stack(int n, int top, int step, int x1, int x2) {
    // Line i lies i * step rows below top, so the last is on top + (n - 1) * step: stack(9, 84, 4,
    // ...) runs from row 84 to row 116.
    pixel_set lines;
    for (int i = 0; i < n; ++i) lines.merge(row(top + i * step, x1, x2));
    return on_screen(lines);
}

// The expected sets are centred on row 100, column 160. The top row is 100 - (n - 1) * s / 2 and
// the left column 160 - w / 2, halves dropped; a line ends w columns further on, so it has w + 1
// pixels. For n = 9, s = 4, w = 19 that is row 100 - 16 = 84, columns 151 to 170.
TEST(LineStack, WorkedExamples) {
    figure(4).check_cases({
        {"n = 9, s = 4, w = 19",
         draw_line_stack,
         {0.5F, 0.25F, 0.125F},
         [] { return stack(9, 84, 4, 151, 170); },
         3},
        {"n = 1: one line on row 100, the spacing still drawn",
         draw_line_stack,
         {0, 0.5F, 0.125F},
         [] { return row(100, 151, 170); },
         3},
        {"w = 1: two pixels a line",
         draw_line_stack,
         {0.5F, 0.25F, 0},
         [] { return stack(9, 84, 4, 160, 161); },
         3},
        {"n = 2, s = 1: rows 100 and 101",
         draw_line_stack,
         {0.0625F, 0, 0},
         [] { return stack(2, 100, 1, 160, 161); },
         3},
        {"n = 2, s = 3: rows 99 and 102",
         draw_line_stack,
         {0.0625F, 0.15F, 0},
         [] { return stack(2, 99, 3, 160, 161); },
         3},
        {"n = 16, s = 15: rows -12 and 213 fall off, 14 lines show",
         draw_line_stack,
         {0.9375F, 0.95F, 0},
         [] { return stack(14, 3, 15, 160, 161); },
         3},
        {"n = 15, s = 15: rows -5 and 205 fall off",
         draw_line_stack,
         {0.875F, 0.95F, 0},
         [] { return stack(13, 10, 15, 160, 161); },
         3},
        {"n = 16, s = 14: rows -5 and 205 fall off",
         draw_line_stack,
         {0.9375F, 0.87F, 0},
         [] { return stack(14, 9, 14, 160, 161); },
         3},
        // 150 r = 147.99999297: w = 148 exactly, 149 in single precision.
        {"w from an exact 150 r",
         draw_line_stack,
         {0, 0, value_of(16553519)},
         [] { return row(100, 86, 234); },
         3},
    });
}

// An arm reaches a / 2 or b / 2 pixels, the half dropped, to each side of column 160, row 100. So
// a = 121 gives 160 - 60 = 100 to 220, and a = 2 and a = 3 both reach one pixel.
TEST(Cross, WorkedExamples) {
    figure(5).check_cases({
        {"a = 121, b = 51",
         draw_cross,
         {0.75F, 0.5F},
         [] {
             return unite({row(100, 100, 220), column(160, 75, 125)});
         },
         2},
        {"a = b = 1: the centre pixel",
         draw_cross,
         {0, 0},
         [] {
             // A pixel is written column first, then row.
             return pixel_set{{160, 100}};
         },
         2},
        {"a = 2: one pixel each side",
         draw_cross,
         {1.5F / 160.0F, 0},
         [] { return row(100, 159, 161); },
         2},
        {"a = 3: the same arm as a = 2",
         draw_cross,
         {2.5F / 160.0F, 0},
         [] { return row(100, 159, 161); },
         2},
        {"at its largest",
         draw_cross,
         {0.9999F, 0.9999F},
         [] {
             // Draws just below 1 give a = 160 and b = 100, hence arms of 80 and 50 pixels each
             // way.
             return unite({row(100, 80, 240), column(160, 50, 150)});
         },
         2},
        // 160 r = 158.99999619: a = 159 exactly, 160 in single precision.
        {"a from an exact 160 r",
         draw_cross,
         {value_of(16672358), 0},
         [] { return row(100, 81, 239); },
         2},
    });
}

}  // namespace
