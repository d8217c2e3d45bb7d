#include "platform/tone_synthesis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// A band-limited square wave is the sum of its odd harmonics below half the
// sample rate, so that nothing folds back.
std::int16_t tone_sample(std::int64_t frequency_hz, std::int64_t length_samples,
                         std::int64_t rate_hz, std::int64_t n) {
    const std::int64_t f = frequency_hz;
    // The phase at the middle of sample n, (n + 1/2) * f / rate cycles, kept as
    // a whole fraction of 2 * rate so that it never drifts.
    const std::int64_t cycle = 2 * rate_hz;
    const double phase = 2.0 * std::numbers::pi * static_cast<double>(((2 * n + 1) * f) % cycle) /
                         static_cast<double>(cycle);
    // sin(k x) for odd k by the recurrence sin((k + 2) x) = 2 cos(2 x) sin(k x)
    // - sin((k - 2) x).
    const double twice_cos_2x = 2.0 * std::cos(2.0 * phase);
    double previous = -std::sin(phase);  // sin(-x)
    double current = std::sin(phase);
    double value = 0.0;
    for (std::int64_t k = 1; 2 * k * f < rate_hz; k += 2) {
        value += current / static_cast<double>(k);
        const double next = twice_cos_2x * current - previous;
        previous = current;
        current = next;
    }
    value *= 4.0 / std::numbers::pi;

    const std::int64_t ramp =
        std::max<std::int64_t>(1, std::min(rate_hz / 1000, length_samples / 2));
    const std::int64_t step = std::min(n + 1, length_samples - n);
    if (step <= ramp) {
        const double s = std::sin(std::numbers::pi / 2.0 * static_cast<double>(step) /
                                  static_cast<double>(ramp + 1));
        value *= s * s;
    }
    return static_cast<std::int16_t>(std::lround(value * tone_peak));
}
