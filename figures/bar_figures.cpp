// Bar and diagonal figures, figure numbers 10 to 12: two vertical bars from the
// top row, or a diagonal cross with an optional square outline about it.
#include "figures/figure_steps.h"
#include "figures/figures.h"
#include "platform/numbers.h"

void draw_twin_bars() {
    const int w = scaled_draw(150.0);
    const int e = parity_offset();
    const int t = scaled_draw(199.0);
    line(160 - w + e, 0, 160 - w + e, t);
    line(160 + w, 0, 160 + w, t);
}

namespace {

// The X and the optional square about a centre block: the left arms start in
// left_column, the right arms in right_column, the upper arms on top_row and
// the lower arms on bottom_row. One pixel as the centre gives odd widths and
// heights; the 2 x 2 block gives even ones.
void draw_x_and_square(int left_column, int right_column, int top_row, int bottom_row) {
    const int s = scaled_draw(99.0);
    line(left_column, top_row, left_column - s, top_row - s);
    line(right_column, top_row, right_column + s, top_row - s);
    line(left_column, bottom_row, left_column - s, bottom_row + s);
    line(right_column, bottom_row, right_column + s, bottom_row + s);
    if (draw_above_half()) {
        const int q = scaled_draw(100.0);
        box(left_column - q, top_row - q, right_column + q, bottom_row + q);
    }
}

}  // namespace

void draw_diagonal_cross() { draw_x_and_square(160, 160, 100, 100); }

void draw_even_diagonal_cross() { draw_x_and_square(159, 160, 99, 100); }
