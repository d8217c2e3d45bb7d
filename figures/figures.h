// The twelve figure generators. Each draws its figure about the screen centre
// (160, 100) in colour 1 from its own series of random values, onto a screen
// that the caller has set up and cleared.
#pragma once

#include <cstdint>

// Dot figures: figure numbers 1 to 3.
void draw_dot_rectangle();
void draw_mirrored_dots();
void draw_rotated_dots();

// Line-stack and cross figures: figure numbers 4 and 5.
void draw_line_stack();
void draw_cross();

// Frame figures: figure numbers 6 to 9.
void draw_open_frame();
void draw_frame();
void draw_nested_frames();
void draw_h_figure();

// Bar and diagonal figures: figure numbers 10 to 12.
void draw_twin_bars();
void draw_diagonal_cross();
void draw_even_diagonal_cross();

// The generators by figure number: figure_generators[n - 1] draws figure n.
struct figure_entry {
    void (*draw)();
    const char* name;
};
inline constexpr int figure_count = 12;
inline constexpr figure_entry figure_generators[figure_count] = {
    {draw_dot_rectangle, "draw_dot_rectangle"},
    {draw_mirrored_dots, "draw_mirrored_dots"},
    {draw_rotated_dots, "draw_rotated_dots"},
    {draw_line_stack, "draw_line_stack"},
    {draw_cross, "draw_cross"},
    {draw_open_frame, "draw_open_frame"},
    {draw_frame, "draw_frame"},
    {draw_nested_frames, "draw_nested_frames"},
    {draw_h_figure, "draw_h_figure"},
    {draw_twin_bars, "draw_twin_bars"},
    {draw_diagonal_cross, "draw_diagonal_cross"},
    {draw_even_diagonal_cross, "draw_even_diagonal_cross"},
};

// The figure number 1..12 from the first random value after seeding:
// floor(r * 12) + 1, formed exactly.
int draw_figure_number();

// What a run does once the screen is in the graphics mode: a cleared screen,
// the random source seeded with the run's seed, the figure number from its
// first value and that number's generator. Returns the figure number.
int draw_seeded_figure(std::int32_t seed);

// The figure number that a run with this seed draws, without drawing: the
// random source seeded as in a fresh process, then its first value.
int figure_number_of_seed(std::int32_t seed);

// The screen that a run with this seed leaves, drawn in memory only, as in a
// fresh process: the graphics mode's set-up, the figure number of the seed and
// that number's generator. Returns the figure number.
int render_figure_of_seed(std::int32_t seed);
