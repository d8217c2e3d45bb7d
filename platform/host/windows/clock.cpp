#include "platform/clock.h"

#include <windows.h>

// Reading the clock; the conversion is platform/clock.cpp's. Windows keeps the
// local time in milliseconds; the hundredths are its whole tens.

clock_reading read_clock() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    return {local.wYear,   local.wMonth,  local.wDay,
            local.wHour,   local.wMinute, local.wSecond,
            local.wMilliseconds / 10};
}

float clock_seconds() { return clock_seconds_of(read_clock()); }
