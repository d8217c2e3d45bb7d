#include "figures/figures.h"

#include "platform/display.h"
#include "platform/numbers.h"

void draw_line_stack() {}

void draw_cross() {}

