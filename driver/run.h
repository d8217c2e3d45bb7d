// The run: one straight line of steps from the clock reading to program end.
#pragma once

#include <cstdint>

// Program-wide state of the run, all zero at start.
extern std::int32_t run_seed;
extern std::int16_t limit;
extern std::int16_t figure_number;

inline constexpr std::int16_t limit_value = 8000;
inline constexpr const char* alarm_tune = "a c b f f g";

// What a return record decides: with the limit check on (check_flag not 0)
// the limit is limit_value, and the alarm is due when counter_b is above it or
// counter_a at or above it; with the check off the limit stays 0 and a figure
// is drawn. alarm_flag is -1 for the alarm, 0 for a figure, as the control
// record reports it.
struct run_decision {
    std::int16_t limit;
    std::int16_t alarm_flag;
};
// Decides from the return record as it stands.
run_decision decide_run();

// Carries out the whole run and ends the program.
[[noreturn]] void run_shapegen();
