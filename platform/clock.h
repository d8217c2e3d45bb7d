// The time-of-day clock.
#pragma once

// One reading of the clock: the local date and the time of day with the
// clock's hundredths.
struct clock_reading {
    int year;
    int month;  // 1..12
    int day;    // 1..31
    int hours;
    int minutes;
    int seconds;
    int hundredths;
};

clock_reading read_clock();

// Seconds since local midnight, with the clock's hundredths, rounded to the
// nearest single: (((h * 60 + m) * 60 + s) * 100 + c) / 100.
float clock_seconds();
float clock_seconds_of(const clock_reading& reading);

// The same conversion for a given time of day (hours 0..23, minutes and
// seconds 0..59, hundredths 0..99).
float clock_seconds_at(int hours, int minutes, int seconds, int hundredths);
