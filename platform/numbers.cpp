#include "platform/numbers.h"

#include <bit>
#include <cmath>

namespace {

constexpr std::uint32_t random_multiplier = 0xFD43FD;
constexpr std::uint32_t random_increment = 0xC39EC3;
constexpr std::uint32_t random_mask = 0xFFFFFF;  // modulus 2^24
constexpr float random_scale = 1.0F / 16777216.0F;

std::uint32_t state = 0x050000;

const float* script_values = nullptr;
std::size_t script_count = 0;
std::size_t draw_count = 0;

}  // namespace

float random_value() {
    const std::size_t draw = draw_count++;
    if (script_values != nullptr) {
        return draw < script_count ? script_values[draw] : 0.0F;
    }
    state = (state * random_multiplier + random_increment) & random_mask;
    // Every 24-bit state is exact as a single, and so is the quotient.
    return static_cast<float>(state) * random_scale;
}

void seed_random(double x) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const auto high = static_cast<std::uint32_t>((bits >> 48) & 0xFFFF);
    const auto middle = static_cast<std::uint32_t>((bits >> 32) & 0xFFFF);
    state = ((high ^ middle) << 8) | (state & 0xFF);
}

std::int16_t round_to_integer(double x) {
    // The rounding mode is nearest-even throughout, which nearbyint uses.
    return static_cast<std::int16_t>(std::nearbyint(x));
}

std::int32_t round_to_long(double x) { return static_cast<std::int32_t>(std::nearbyint(x)); }

double floor_real(double x) { return std::floor(x); }

std::uint32_t random_state() { return state; }

void set_random_state(std::uint32_t new_state) { state = new_state & random_mask; }

void script_random_values(const float* values, std::size_t count) {
    script_values = values;
    script_count = count;
    draw_count = 0;
}

std::size_t random_draw_count() { return draw_count; }
