// The steps that the figure generators share: random draws turned into whole
// numbers exactly as the figures define them, and drawing in colour 1 with
// solid lines.
#pragma once

#include <cstdint>

#include "platform/display.h"
#include "platform/numbers.h"

inline constexpr int figure_colour = 1;

// Next random value, promoted to double so that products and sums with small
// constants are formed exactly and rounded only once, by round_to_integer.
inline double draw_real() { return static_cast<double>(random_value()); }

// Next random value times a constant, formed exactly and rounded once, ties to
// even.
inline int scaled_draw(double factor) { return round_to_integer(draw_real() * factor); }

// A draw of 1..K: floor(r * K) + 1, the product formed exactly.
inline int draw_one_to(int k) { return round_to_integer(floor_real(draw_real() * k) + 1.0); }

// A draw compared with one half as singles; exactly 0.5 fails.
inline bool draw_above_half() { return random_value() > 0.5F; }

// The parity offset: 1 when the draw is above one half, otherwise 0.
inline int parity_offset() { return draw_above_half() ? 1 : 0; }

inline void plot(int x, int y) {
    plot_point(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), figure_colour);
}

inline void line(int x1, int y1, int x2, int y2) {
    draw_line(static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1),
              static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y2), figure_colour);
}

inline void box(int x1, int y1, int x2, int y2) {
    draw_box(static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1),
             static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y2), figure_colour);
}
