// The speaker's tones as samples: band-limited square waves, exact in phase
// from a tone's first sample, faded in and out over about a millisecond so
// that their ends do not click.
#pragma once

#include <cstdint>

// The peak level of a tone: a quarter of full scale.
inline constexpr double tone_peak = 8192.0;

// Sample n (0 .. length_samples - 1) of a tone of frequency_hz that lasts
// length_samples at rate_hz samples a second.
std::int16_t tone_sample(std::int64_t frequency_hz, std::int64_t length_samples,
                         std::int64_t rate_hz, std::int64_t n);
