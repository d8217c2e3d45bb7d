// Real time for a sound device that may take samples faster than anyone can
// hear them: a file, or an ALSA device such as the null device, which takes
// whatever it is given at once. Such a device takes no more than a short lead
// ahead of the clock, counted from its start, and tells the player that what
// it took beyond the clock is not heard yet. So the tune keeps its time, its
// return point comes on schedule, and what the schedule cuts (the alarm's
// sixth tone) is never taken. A device that plays in real time is not held
// back: it is never that far ahead.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

class real_time_pace {
public:
    using clock = std::chrono::steady_clock;

    real_time_pace(int rate_hz, int lead_samples)
        : rate_hz_(rate_hz), lead_samples_(lead_samples) {}

    void start(clock::time_point now) { start_ = now; }

    // How many samples may be taken by now, when taken already were.
    std::int64_t allowed(clock::time_point now, std::int64_t taken) const {
        return std::max<std::int64_t>(0, elapsed_samples(now) + lead_samples_ - taken);
    }

    // When count samples more than taken may be taken.
    clock::time_point due(std::int64_t taken, std::int64_t count) const {
        const std::int64_t at_sample = std::max<std::int64_t>(0, taken + count - lead_samples_);
        return start_ + std::chrono::nanoseconds(at_sample * 1'000'000'000 / rate_hz_);
    }

    // How many of the samples taken are not heard yet by now: what the device
    // says it still holds, and at least what real time has not reached.
    std::int64_t unheard(clock::time_point now, std::int64_t taken,
                         std::int64_t device_delay) const {
        return std::max({device_delay, taken - elapsed_samples(now), std::int64_t{0}});
    }

private:
    std::int64_t elapsed_samples(clock::time_point now) const {
        const auto elapsed_ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_).count();
        return std::max<std::int64_t>(0, elapsed_ns) * rate_hz_ / 1'000'000'000;
    }

    std::int64_t rate_hz_;
    std::int64_t lead_samples_;
    clock::time_point start_{};
};
