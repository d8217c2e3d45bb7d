#include "figures/figures.h"

#include "platform/display.h"
#include "platform/numbers.h"

void draw_twin_bars() {}

void draw_diagonal_cross() {}

void draw_even_diagonal_cross() {}

