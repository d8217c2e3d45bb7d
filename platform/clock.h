// The time-of-day clock.
#pragma once

// Seconds since local midnight, with the clock's hundredths, rounded to the
// nearest single: (((h * 60 + m) * 60 + s) * 100 + c) / 100.
float clock_seconds();

// The same conversion for a given time of day (hours 0..23, minutes and
// seconds 0..59, hundredths 0..99).
float clock_seconds_at(int hours, int minutes, int seconds, int hundredths);
