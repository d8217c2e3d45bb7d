// Numbers, random values and conversions: the exact arithmetic that the figure
// choice and every figure depend on. Pure: no window, device or clock needed.
#pragma once

#include <cstddef>
#include <cstdint>

// Next value of the 24-bit linear congruential generator, k / 2^24 with k in
// 0..16777215. Steps the state before returning, so the seeded state itself
// is never returned.
float random_value();

// Seeds from the double encoding of x: bits 8..23 of the state become the
// encoding's top 16 bits XOR its next 16 bits; bits 0..7 are kept.
void seed_random(double x);

// Nearest whole number, ties to even, as a 16-bit or 32-bit signed integer.
std::int16_t round_to_integer(double x);
std::int32_t round_to_long(double x);

// Largest whole number not above x, kept as a real.
double floor_real(double x);

// The generator's state, 0..16777215 (327680 at program start).
inline constexpr std::uint32_t initial_random_state = 0x050000;
std::uint32_t random_state();
void set_random_state(std::uint32_t state);

// Test seam: while a script is set, random_value returns its values in order
// instead of stepping the generator. Passing nullptr returns to the generator.
void script_random_values(const float* values, std::size_t count);
// How many values random_value has returned since the last call of
// script_random_values (scripted or not).
std::size_t random_draw_count();
