#include "figures/figures.h"
#include "platform/display.h"
#include "platform/numbers.h"

int draw_figure_number() {
    // r * 12 is exact in double precision; floor, then + 1, rounded once.
    return round_to_integer(floor_real(static_cast<double>(random_value()) * 12.0) + 1.0);
}

int draw_seeded_figure(std::int32_t seed) {
    set_foreground_colour(1);
    clear_screen();
    seed_random(static_cast<double>(seed));
    const int number = draw_figure_number();
    figure_generators[number - 1].draw();
    return number;
}

int render_figure_of_seed(std::int32_t seed) {
    reset_graphics_state();
    // Seeding keeps the low 8 bits of the state, which in a fresh process
    // still hold those of the start-up state.
    set_random_state(initial_random_state);
    return draw_seeded_figure(seed);
}
