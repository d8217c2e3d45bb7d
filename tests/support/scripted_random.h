// A scripted stand-in for the random source, linked by the figure tests in
// place of platform/random_source.cpp. It keeps the generator's state and
// steps it as the real source does, until a script is set: then random_value
// returns the script's values in order, and 0 once they run out.
#pragma once

#include <cstddef>

// Sets the script (nullptr: back to the generator) and restarts the count.
void script_random_values(const float* values, std::size_t count);

// How many values random_value has returned since the last call of
// script_random_values, scripted or not.
std::size_t random_draw_count();
