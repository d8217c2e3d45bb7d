#include "platform/clock.h"

float clock_seconds_at(int hours, int minutes, int seconds, int hundredths) {
    const long total_hundredths = ((hours * 60L + minutes) * 60L + seconds) * 100L + hundredths;
    // The quotient rounded to double and then to single equals the quotient
    // rounded once to single: no N / 100 here lies near a single's midpoint.
    return static_cast<float>(static_cast<double>(total_hundredths) / 100.0);
}

float clock_seconds_of(const clock_reading& reading) {
    return clock_seconds_at(reading.hours, reading.minutes, reading.seconds, reading.hundredths);
}
