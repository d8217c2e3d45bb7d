// The conversions: roundings to whole numbers and the floor.
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>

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
