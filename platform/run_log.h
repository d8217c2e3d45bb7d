// The run log: with SHAPEGEN_LOG=FILE every run appends one JSON line to FILE
// when it ends, however it ends (docs/run-log.md). The run tells the log what
// it has done as it goes; what a run never got to stays null in the line.
// Without SHAPEGEN_LOG nothing is opened or written.
#pragma once

#include <cstdint>

#include "platform/clock.h"

enum class run_path { alarm, figure };

// The clock reading that the seed comes from, and the seed.
void log_run_start(const clock_reading& start, std::int32_t seed);

// The fields of the return record as read.
void log_return_record(std::int16_t check_flag, std::int32_t counter_a, std::int32_t counter_b);

// The path taken.
void log_run_path(run_path path);

// The figure drawn; the name is a string that lives as long as the program.
void log_figure(int figure_number, const char* generator_name);

// The control record is about to be written with this alarm flag. The line
// names it as written once the write has stored all of its bytes, even when
// the run then fails or is stopped before the write returns: it says what the
// file holds. Past that the run's work is done.
void log_control_record(std::int16_t alarm_flag);

// The display server went away during the run: "no answer" or "connection
// closed"; the string lives as long as the program.
void log_display_lost(const char* how);
