// Numbers, random values and conversions: the exact arithmetic that the figure
// choice and every figure depend on. Pure: no window, device or clock needed.
#pragma once

#include <bit>
#include <cstdint>

// Next value of the 24-bit linear congruential generator, k / 2^24 with k in
// 0..16777215. Steps the state before returning, so the seeded state itself
// is never returned.
float random_value();

// Seeds from the double encoding of x: bits 8..23 of the state become the
// encoding's top 16 bits XOR its next 16 bits; bits 0..7 are kept.
void seed_random(double x);

// Seeds as the first seeding in a fresh process does: from the start-up state,
// whose low 8 bits the seeding keeps. For drawing the figures of many seeds in
// one process as each run would draw its own.
void seed_random_in_fresh_process(double x);

// Nearest whole number, ties to even, as a 16-bit or 32-bit signed integer.
std::int16_t round_to_integer(double x);
std::int32_t round_to_long(double x);

// Largest whole number not above x, kept as a real.
double floor_real(double x);

// The generator's state, 0..16777215 (327680 at program start).
inline constexpr std::uint32_t initial_random_state = 0x050000;
std::uint32_t random_state();
void set_random_state(std::uint32_t state);

// The generator's arithmetic, on states given and returned. random_value,
// seed_random and seed_random_in_fresh_process apply these to the one state
// that the random source keeps (platform/random_source.cpp; the figure tests
// link a scripted stand-in for that file instead).
inline constexpr std::uint32_t random_state_mask = 0xFFFFFF;  // modulus 2^24

constexpr std::uint32_t random_state_after(std::uint32_t state) {
    constexpr std::uint32_t multiplier = 0xFD43FD;
    constexpr std::uint32_t increment = 0xC39EC3;
    return (state * multiplier + increment) & random_state_mask;
}

// Every 24-bit state is exact as a single, and so is the quotient.
constexpr float random_value_of_state(std::uint32_t state) {
    return static_cast<float>(state) * (1.0F / 16777216.0F);
}

constexpr std::uint32_t random_state_seeded(std::uint32_t state, double x) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const auto high = static_cast<std::uint32_t>((bits >> 48) & 0xFFFF);
    const auto middle = static_cast<std::uint32_t>((bits >> 32) & 0xFFFF);
    return ((high ^ middle) << 8) | (state & 0xFF);
}
