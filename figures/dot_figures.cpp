// Dot figures, figure numbers 1 to 3: single pixels only, in colour 1, about
// the screen centre (160, 100).
#include "figures/figure_steps.h"
#include "figures/figures.h"
#include "platform/numbers.h"

void draw_dot_rectangle() {
    const int w = round_to_integer(64.0 * draw_real() + 1.0);
    const int h = round_to_integer(64.0 * draw_real() + 1.0);
    // The blank threshold stays a single and is drawn again while it is at or
    // above 0.66, itself taken as a single.
    float p = random_value();
    while (p >= 0.66F) {
        p = random_value();
    }
    const int left = 160 - w / 2;
    const int top = 100 - h / 2;
    // Column by column, top down within a column; one draw per cell.
    for (int i = 0; i < w; ++i) {
        for (int j = 0; j < h; ++j) {
            if (random_value() > p) {
                plot(left + i, top + j);
            }
        }
    }
}

void draw_mirrored_dots() {
    const int k = round_to_integer(100.0 * draw_real() + 10.0);
    const int n = round_to_integer(1000.0 * draw_real() + 50.0);
    const int d = parity_offset();
    for (int i = 1; i <= n; ++i) {
        const int a = round_to_integer(draw_real() * k);
        const int b = round_to_integer(draw_real() * k);
        plot(160 - a, 100 + b - d);
        plot(160 - a, 100 - b);
        plot(160 + a - d, 100 - b);
        plot(160 + a - d, 100 + b - d);
    }
}

void draw_rotated_dots() {
    const int n = round_to_integer(1000.0 * draw_real() + 50.0);
    const int s = round_to_integer(60.0 * draw_real() + 5.0);
    const int o = round_to_integer(16.0 * draw_real());
    const int d = parity_offset();
    for (int i = 1; i <= n; ++i) {
        const int a = round_to_integer(draw_real() * s + o);
        const int b = round_to_integer(draw_real() * s + o);
        plot(160 + a, 100 + b);
        plot(160 + b, 100 - a);
        plot(160 - a + d, 100 - b + d);
        plot(160 - b + d, 100 + a + d);
    }
}
