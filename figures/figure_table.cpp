/*
 * Turns a seed into a figure number and a drawing. The number takes the first random value after
 * seeding and the generator goes on from the second, so an extra draw in between would change the
 * figure.
 */
#include "figures/figures.h"
#include "platform/display.h"
#include "platform/numbers.h"

namespace {

int draw_figure_of_number(int number) {
    // The number must be 1 to 12, as the table is indexed without a check.
    figure_generators[number - 1].draw();
    return number;
}

}  // namespace

int draw_figure_number() {
    // r * 12 is exact in double precision; floor, then + 1, rounded once.
    return round_to_integer(floor_real(static_cast<double>(random_value()) * 12.0) + 1.0);
}

int draw_seeded_figure(std::int32_t seed) {
    clear_screen();
    seed_random(static_cast<double>(seed));
    return draw_figure_of_number(draw_figure_number());
}

int figure_number_of_seed(std::int32_t seed) {
    seed_random_in_fresh_process(static_cast<double>(seed));
    return draw_figure_number();
}

int render_figure_of_seed(std::int32_t seed) {
    reset_graphics_state();
    return draw_figure_of_number(figure_number_of_seed(seed));
}
