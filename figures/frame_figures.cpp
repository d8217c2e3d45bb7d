// Frame figures, figure numbers 6 to 9: rectangle edges about the screen
// centre (160, 100), with half-width a (1..80) and half-height b (1..50).
#include "figures/figure_steps.h"
#include "figures/figures.h"
#include "platform/numbers.h"

void draw_open_frame() {
    const int a = draw_one_to(80);
    const int b = draw_one_to(50);
    const int c = parity_offset();
    const int x1 = 160 - a;
    const int y1 = 100 - b;
    const int x2 = 160 + a;
    const int y2 = 100 + b - c;
    line(x1, y1, x2, y1);
    line(x1, y2, x2, y2);
    line(x1, y1, x1, y2);
}

void draw_frame() {
    const int a = draw_one_to(80);
    const int b = draw_one_to(50);
    const int c = parity_offset();
    const int d = parity_offset();
    const int x1 = 160 - a;
    const int y1 = 100 - b;
    const int x2 = 160 + a - d;
    const int y2 = 100 + b - c;
    line(x1, y1, x2, y1);
    line(x1, y2, x2, y2);
    line(x1, y1, x1, y2);
    line(x2, y1, x2, y2);
}

void draw_nested_frames() {
    // No floor here: the counts 2 and 17 come from half-width intervals.
    const int n = round_to_integer(static_cast<double>(random_value()) * 15.0 + 2.0);
    for (int i = 1; i <= n; ++i) {
        const int a = draw_one_to(80);
        const int b = draw_one_to(50);
        const int x1 = 160 - a;
        const int y1 = 100 - b;
        const int x2 = 160 + a;
        const int y2 = 100 + b;
        line(x1, y1, x2, y1);
        line(x1, y2, x2, y2);
        line(x1, y1, x1, y2);
        line(x2, y1, x2, y2);
    }
}

void draw_h_figure() {
    const int a = draw_one_to(80);
    random_value();  // drawn and not used
    const int c = parity_offset();
    random_value();  // drawn and not used
    const int x1 = 160 - a;
    const int x2 = 160 + a - c;
    line(x1, 100, x2, 100);
    // The uprights start at row 101 - floor(r * 50), 52..101, and end at row
    // 100 + f, 101..150.
    const int e = round_to_integer(1.0 - floor_real(static_cast<double>(random_value()) * 50.0));
    const int top = 100 + e;
    const int f = draw_one_to(50);
    const int bottom = 100 + f;
    line(x1, top, x1, bottom);
    line(x2, top, x2, bottom);
}
