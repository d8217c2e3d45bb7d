// Bar and diagonal figures, figure numbers 10 to 12: two vertical bars from the
// top row, or a diagonal cross with an optional square outline about it.
#include "figures/figure_steps.h"
#include "figures/figures.h"
#include "platform/numbers.h"

void draw_twin_bars() {
    const int w = scaled_draw(150.0);
    const int e = draw_above_half() ? 1 : 0;
    const int t = scaled_draw(199.0);
    line(160 - w + e, 0, 160 - w + e, t);
    line(160 + w, 0, 160 + w, t);
}

void draw_diagonal_cross() {
    const int s = scaled_draw(99.0);
    line(160, 100, 160 - s, 100 - s);
    line(160, 100, 160 + s, 100 - s);
    line(160, 100, 160 - s, 100 + s);
    line(160, 100, 160 + s, 100 + s);
    if (draw_above_half()) {
        const int q = scaled_draw(100.0);
        box(160 - q, 100 - q, 160 + q, 100 + q);
    }
}

void draw_even_diagonal_cross() {
    // Centred on the 2 x 2 block (159..160, 99..100): each arm starts from its
    // own pixel of the block.
    const int s = scaled_draw(99.0);
    line(159, 99, 159 - s, 99 - s);
    line(160, 99, 160 + s, 99 - s);
    line(159, 100, 159 - s, 100 + s);
    line(160, 100, 160 + s, 100 + s);
    if (draw_above_half()) {
        const int q = scaled_draw(100.0);
        box(159 - q, 99 - q, 160 + q, 100 + q);
    }
}
