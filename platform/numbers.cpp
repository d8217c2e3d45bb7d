// The conversions: roundings to whole numbers and the floor.
#include "platform/numbers.h"

#include <cfloat>
#include <cmath>

// The figures' arithmetic is exact only where every double operation rounds
// to a double: x87 code keeps wider intermediates (FLT_EVAL_METHOD 2), which
// changes the pictures without a word. Such a build must not be made: on
// 32-bit x86 build with -msse2 -mfpmath=sse.
static_assert(FLT_EVAL_METHOD == 0,
              "double arithmetic must round to double at every step (FLT_EVAL_METHOD == 0)");

namespace {

// Nearest whole number, ties to even, held to [low, high], worked out on the
// double's bits so that no floating-point evaluation can change it. No value
// the program converts lies outside its target range; holding it there keeps
// the conversion defined if one ever did, and NaN gives 0.
template <typename Integer>
Integer round_into(double x, std::int64_t low, std::int64_t high) {
    constexpr int fraction_bits = 52;
    constexpr int exponent_bias = 1023;
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const bool negative = (bits >> 63) != 0;
    const int exponent = static_cast<int>((bits >> fraction_bits) & 0x7FF) - exponent_bias;
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << fraction_bits) - 1);
    if (exponent == 0x400 && fraction != 0) return 0;  // NaN
    if (exponent < -1) return 0;                       // below a half, zero included
    std::int64_t magnitude = 0;
    if (exponent >= 62) {
        magnitude = INT64_MAX;  // infinity among them: held below
    } else {
        // x = significand / 2^drop, drop from -9 to 53.
        const std::uint64_t significand = fraction | (std::uint64_t{1} << fraction_bits);
        const int drop = fraction_bits - exponent;
        std::uint64_t whole = 0;
        if (drop <= 0) {
            whole = significand << -drop;
        } else {
            whole = significand >> drop;
            const std::uint64_t rest = significand & ((std::uint64_t{1} << drop) - 1);
            const std::uint64_t half = std::uint64_t{1} << (drop - 1);
            if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
        }
        magnitude = static_cast<std::int64_t>(whole);
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    return static_cast<Integer>(value < low ? low : value > high ? high : value);
}

}  // namespace

std::int16_t round_to_integer(double x) { return round_into<std::int16_t>(x, INT16_MIN, INT16_MAX); }

std::int32_t round_to_long(double x) { return round_into<std::int32_t>(x, INT32_MIN, INT32_MAX); }

double floor_real(double x) { return std::floor(x); }
