#include "platform/clock.h"

#include <ctime>

float clock_seconds_at(int hours, int minutes, int seconds, int hundredths) {
    const long total_hundredths = ((hours * 60L + minutes) * 60L + seconds) * 100L + hundredths;
    // The quotient rounded to double and then to single equals the quotient
    // rounded once to single: no N / 100 here lies near a single's midpoint.
    return static_cast<float>(static_cast<double>(total_hundredths) / 100.0);
}

clock_reading read_clock() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return {local.tm_year + 1900,
            local.tm_mon + 1,
            local.tm_mday,
            local.tm_hour,
            local.tm_min,
            local.tm_sec,
            static_cast<int>(now.tv_nsec / 10'000'000L)};
}

float clock_seconds_of(const clock_reading& reading) {
    return clock_seconds_at(reading.hours, reading.minutes, reading.seconds, reading.hundredths);
}

float clock_seconds() { return clock_seconds_of(read_clock()); }
