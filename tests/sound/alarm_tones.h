// The alarm tune as a recording of it must sound, for the capture tests of
// both hosts: mono 16-bit samples at 48000 Hz.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tone_analysis.h"

namespace alarm_tones {

constexpr double rate_hz = 48000;
constexpr double tick_seconds = 2048.0 / 1193182.0;
// The return point: the last tick of the fifth tone.
constexpr double return_ticks = 1457;

inline double ms(double samples) { return samples / rate_hz * 1000; }
inline double ticks_ms(double ticks) { return ticks * tick_seconds * 1000; }

// The five tones before the return point, each at its pitch, for its length
// and after its silence, and nothing after them: the fifth tone sounds up to
// the return point, its last tick, and the program's end cuts the sixth.
inline void expect_five_alarm_tones(const std::vector<std::int16_t>& samples) {
    const std::vector<sample_span> tones = find_tones(samples, 48);
    EXPECT_EQ(tones.size(), 5u) << "the sixth tone, G, is never reached";
    const double frequencies_hz[] = {1760, 1047, 1976, 1397, 1397};
    for (std::size_t t = 0; t < std::min<std::size_t>(tones.size(), 5); ++t) {
        SCOPED_TRACE("tone " + std::to_string(t + 1));
        const sample_span steady{tones[t].start + 480, tones[t].end - 480};
        const double f = frequencies_hz[t];
        EXPECT_NEAR(measured_frequency_hz(samples, steady, rate_hz), f, f * 0.002);
        const double length_ms = ms(static_cast<double>(tones[t].length()));
        if (t < 4) {
            EXPECT_NEAR(length_ms, ticks_ms(262), 1.0);
        } else {
            EXPECT_GE(length_ms, ticks_ms(261) - 1.0) << "cut before the return point";
            EXPECT_LE(length_ms, ticks_ms(262) + 1.0);
        }
        if (t > 0) {
            EXPECT_NEAR(ms(static_cast<double>(tones[t].start - tones[t - 1].end)), ticks_ms(37),
                        1.0);
        }
    }
}

}  // namespace alarm_tones
