#include "figures/figures.h"

#include "platform/display.h"
#include "platform/numbers.h"

void draw_open_frame() {}

void draw_frame() {}

void draw_nested_frames() {}

void draw_h_figure() {}

