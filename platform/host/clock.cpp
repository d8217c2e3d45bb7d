/*
 * Takes the local time of day, to the hundredth, from the system's real-time clock.
 */
#include "platform/clock.h"

#include <ctime>

// Reading the clock; the conversion is platform/clock.cpp's.

float clock_seconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // Division truncates: 999,999,999 ns gives 99, never 100.
    const int hundredths = static_cast<int>(now.tv_nsec / 10'000'000L);
    return clock_seconds_at(local.tm_hour, local.tm_min, local.tm_sec, hundredths);
}
