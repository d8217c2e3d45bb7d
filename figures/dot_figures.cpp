#include "figures/figures.h"

#include "platform/display.h"
#include "platform/numbers.h"

void draw_dot_rectangle() {}

void draw_mirrored_dots() {}

void draw_rotated_dots() {}
