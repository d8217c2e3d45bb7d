// The run: one straight line of steps from the clock reading to program end.
#pragma once

#include <cstdint>

#include "driver/records.h"

// Program-wide state of the run, all zero at start.
extern std::int32_t run_seed;
extern std::int16_t limit;
extern std::int16_t figure_number;

inline constexpr const char* alarm_tune = "a c b f f g";

// Decides from the return record as the run read it (see
// decide_from_return_record in records.h).
run_decision decide_run();

// Carries out the whole run and ends the program.
[[noreturn]] void run_shapegen();
