// Measurements on 16-bit mono sample streams, for the tone tests.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

// A stretch of samples [start, end).
struct sample_span {
    std::size_t start;
    std::size_t end;
    std::size_t length() const { return end - start; }
};

// The tones of a stream: stretches of sound separated by at least min_gap
// zero samples. A lone zero inside a tone (a sample right on a crossing) does
// not split it.
inline std::vector<sample_span> find_tones(const std::vector<std::int16_t>& samples,
                                           std::size_t min_gap) {
    std::vector<sample_span> tones;
    std::size_t i = 0;
    while (i < samples.size()) {
        while (i < samples.size() && samples[i] == 0) {
            ++i;
        }
        if (i == samples.size()) {
            break;
        }
        const std::size_t start = i;
        std::size_t last_sound = i;
        while (i < samples.size() && i - last_sound <= min_gap) {
            if (samples[i] != 0) {
                last_sound = i;
            }
            ++i;
        }
        tones.push_back({start, last_sound + 1});
        i = last_sound + 1;
    }
    return tones;
}

// The upward zero crossings of a stretch, each placed between its two samples
// by linear interpolation.
inline std::vector<double> rising_crossings(const std::vector<std::int16_t>& samples,
                                            sample_span span) {
    std::vector<double> crossings;
    for (std::size_t i = span.start + 1; i < span.end; ++i) {
        const double a = samples[i - 1];
        const double b = samples[i];
        if (a < 0 && b >= 0) {
            crossings.push_back(static_cast<double>(i - 1) + a / (a - b));
        }
    }
    return crossings;
}

// The frequency of a steady tone from its first and last upward crossings.
inline double measured_frequency_hz(const std::vector<std::int16_t>& samples, sample_span span,
                                    double rate_hz) {
    const std::vector<double> crossings = rising_crossings(samples, span);
    if (crossings.size() < 2) {
        return 0;
    }
    return static_cast<double>(crossings.size() - 1) * rate_hz /
           (crossings.back() - crossings.front());
}

// The amplitude of the component at frequency_hz in a stretch, through a Hann
// window (Goertzel), in the units of the samples.
inline double component_amplitude(const std::vector<std::int16_t>& samples, sample_span span,
                                  double frequency_hz, double rate_hz) {
    const double n = static_cast<double>(span.length());
    const double w = 2 * std::numbers::pi * frequency_hz / rate_hz;
    double re = 0;
    double im = 0;
    double window_sum = 0;
    for (std::size_t i = span.start; i < span.end; ++i) {
        const double k = static_cast<double>(i - span.start);
        const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * k / (n - 1));
        const double x = samples[i] * window;
        re += x * std::cos(w * k);
        im -= x * std::sin(w * k);
        window_sum += window;
    }
    return 2 * std::hypot(re, im) / window_sum;
}
