#include "platform/numbers.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr std::uint32_t random_multiplier = 0xFD43FD;
constexpr std::uint32_t random_increment = 0xC39EC3;
constexpr std::uint32_t random_mask = 0xFFFFFF;  // modulus 2^24
constexpr float random_scale = 1.0F / 16777216.0F;

std::uint32_t state = initial_random_state;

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

namespace {

// Nearest whole number, ties to even (the rounding mode is nearest-even
// throughout, which nearbyint uses), held to [low, high]. No value the program
// converts lies outside its target range; holding it there keeps the
// conversion defined if one ever did, and NaN gives 0.
template <typename Integer>
Integer round_into(double x, double low, double high) {
    // Below 2^51 in magnitude, adding and taking away 1.5 x 2^52 leaves the
    // nearest whole number, ties to even: the sum has no fraction bits left.
    // This is the hot path of every figure; larger values go through nearbyint.
    constexpr double shifter = 6755399441055744.0;
    const double rounded =
        std::fabs(x) < 2251799813685248.0 ? (x + shifter) - shifter : std::nearbyint(x);
    if (!(rounded == rounded)) return 0;
    return static_cast<Integer>(std::clamp(rounded, low, high));
}

}  // namespace

std::int16_t round_to_integer(double x) { return round_into<std::int16_t>(x, -32768.0, 32767.0); }

std::int32_t round_to_long(double x) {
    return round_into<std::int32_t>(x, -2147483648.0, 2147483647.0);
}

double floor_real(double x) { return std::floor(x); }

std::uint32_t random_state() { return state; }

void set_random_state(std::uint32_t new_state) { state = new_state & random_mask; }

void script_random_values(const float* values, std::size_t count) {
    script_values = values;
    script_count = count;
    draw_count = 0;
}

std::size_t random_draw_count() { return draw_count; }
