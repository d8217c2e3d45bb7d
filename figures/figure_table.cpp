#include "figures/figures.h"
#include "platform/numbers.h"

int draw_figure_number() {
    // r * 12 is exact in double precision; floor, then + 1, rounded once.
    return round_to_integer(floor_real(static_cast<double>(random_value()) * 12.0) + 1.0);
}
