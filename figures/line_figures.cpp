// Line-stack and cross figures, figure numbers 4 and 5: horizontal and
// vertical lines about the screen centre (160, 100).
#include "figures/figure_steps.h"
#include "figures/figures.h"
#include "platform/numbers.h"

void draw_line_stack() {
    const int n = draw_one_to(16);
    const int s = draw_one_to(15);
    const int w = draw_one_to(150);
    const int h = (n - 1) * s;
    int y = 100 - h / 2;
    const int x = 160 - w / 2;
    // The top and bottom lines of the tallest stacks fall off the screen and
    // are clipped away by draw_line.
    for (int i = 1; i <= n; ++i) {
        line(x, y, x + w, y);
        y += s;
    }
}

void draw_cross() {
    const int a = draw_one_to(160);
    const int b = draw_one_to(100);
    const int p = a / 2;
    line(160 - p, 100, 160 + p, 100);
    const int q = b / 2;
    line(160, 100 - q, 160, 100 + q);
}
