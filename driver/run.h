// The run: one straight line of steps from the clock reading to program end.
#pragma once

#include <cstdint>

// Program-wide state of the run, all zero at start.
extern std::int32_t run_seed;
extern std::int16_t limit;
extern std::int16_t figure_number;

inline constexpr std::int16_t limit_value = 8000;
inline constexpr const char* alarm_tune = "a c b f f g";

// Carries out the whole run and ends the program.
[[noreturn]] void run_shapegen();
