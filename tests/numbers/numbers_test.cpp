// The random source, its seeding, the clock conversion and the roundings.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "platform/clock.h"
#include "platform/numbers.h"

namespace {

// Checks the random source, the roundings and the clock reading against worked tables, and also
// against a second way of computing the same result: the recurrence written out again, the
// library's nearbyint, an extended-precision quotient. The random state is shared by the whole
// process, so a test that draws from it first sets or seeds it, and the start-up value is looked
// at in a process of its own. The constant is a power of two, so dividing a 24-bit state by it is
// exact and the tests can compare with plain equality.
constexpr double two_to_24 = 16777216.0;

TEST(RandomSource, StartsAtItsStartUpState) {
    // In a new process running this test alone (the test program started
    // again), before anything has drawn from or seeded the source.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's only way to report is its exit status, so the comparison is turned into 0 or 1.
    // The expected 327680 is 0x050000: its low eight bits are 0, which the next test relies on.
    EXPECT_EXIT(std::exit(random_state() == 327680U ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(RandomSource, SeedingInAFreshProcessStartsFromTheStartUpState) {
    // Leaves a low byte of EF behind. A seeding that kept it would end in 0x3FF0EF, so the
    // expected 0x3FF000 shows that the old state is dropped first.
    set_random_state(0xABCDEF);
    seed_random_in_fresh_process(1);  // H = 3FF0, M = 0; the start-up state's low bits are 0
    EXPECT_EQ(random_state(), 0x3FF000U);
}

TEST(RandomSource, SeedsGiveTheirStatesAndFirstValues) {
    struct seed_case {
        double seed;
        std::uint32_t state;
        std::uint32_t first_values[3];  // numerators over 2^24; 0 means not checked
    };
    // From state 0 the first step gives just the increment, 12820163. The other two states are
    // 0x3FF000 and 0x58F500, again with a low byte of 0.
    const seed_case cases[] = {
        {0, 0, {12820163, 6000250, 1792853}},
        {1, 4190208, {12832451, 0, 0}},
        {86400, 5829888, {13418435, 0, 0}},
    };
    for (const auto& c : cases) {
        seed_random_in_fresh_process(c.seed);
        EXPECT_EQ(random_state(), c.state) << "seed " << c.seed;
        for (const std::uint32_t numerator : c.first_values) {
            // A 0 ends the row, so the rows for 1 and 86400 check one value each.
            if (numerator == 0) break;
            const float value = random_value();
            // A float holds 24 significant bits, so numerator / 2^24 loses nothing and needs no
            // tolerance.
            EXPECT_EQ(static_cast<double>(value), numerator / two_to_24) << "seed " << c.seed;
        }
    }
}

TEST(RandomSource, SeedingKeepsTheLowEightBits) {
    set_random_state(0xABCDEF);
    seed_random(0);
    EXPECT_EQ(random_state(), 0x0000EFU);
    set_random_state(0x1234FF);
    seed_random(1);  // H = 3FF0, M = 0
    EXPECT_EQ(random_state(), 0x3FF0FFU);
}

TEST(RandomSource, ValuesAreTheStatesOverTwoToThe24) {
    // The largest state gives the largest value, 1 - 2^-24, never 1.
    set_random_state(0);
    std::uint32_t state = 0;
    for (int step = 0; step < 1000; ++step) {
        // The product may wrap at 2^32. That does no harm, because 2^24 divides 2^32 and the
        // remainder stays the same.
        state = (state * 16598013U + 12820163U) % 16777216U;
        const float value = random_value();
        ASSERT_EQ(random_state(), state);
        ASSERT_EQ(static_cast<double>(value), state / two_to_24);
    }
    // The state that steps to 16777215: solve (s * 16598013 + 12820163) mod 2^24.
    for (std::uint32_t s = 0; s < 16777216U; ++s) {
        // The multiplier is odd, so each state has exactly one predecessor modulo 2^24 and the
        // search must find it.
        if ((static_cast<std::uint64_t>(s) * 16598013U + 12820163U) % 16777216U == 16777215U) {
            set_random_state(s);
            EXPECT_EQ(static_cast<double>(random_value()), 1.0 - 1.0 / two_to_24);
            break;
        }
    }
}

TEST(Conversions, RoundHalfToEven) {
    struct round_case {
        double value;
        std::int32_t rounded;
    };
    const round_case cases[] = {
        {2.5, 2},         {3.5, 4},         {-2.5, -2},       {-3.5, -4},
        {0.5, 0},         {1.5, 2},         {-0.5, 0},        {274.5, 274},
        {275.5, 276},     {2.4999999, 2},   {2.5000001, 3},   {-0.4, 0},
        {43200.5, 43200}, {86399.5, 86400}, {32767.0, 32767}, {-32768.0, -32768},
    };
    for (const auto& c : cases) {
        // 43200 and 86400 do not fit 16 bits, so those rows go to round_to_long alone.
        if (c.rounded >= -32768 && c.rounded <= 32767) {
            EXPECT_EQ(round_to_integer(c.value), c.rounded) << c.value;
        }
        EXPECT_EQ(round_to_long(c.value), c.rounded) << c.value;
    }
    EXPECT_EQ(round_to_long(86399.9921875), 86400);
    EXPECT_EQ(round_to_long(2147483646.5), 2147483646);
    // A tie at the very edge: the even neighbour is -2147483648, which still fits.
    EXPECT_EQ(round_to_long(-2147483647.5), -2147483648);
    EXPECT_EQ(round_to_long(4503599627370497.0), 2147483647);  // beyond the range: held
}

TEST(Conversions, RoundingHoldsTheEdgesOfTheDouble) {
    struct edge_case {
        const char* name;
        double value;
        std::int16_t integer;
        std::int32_t long_integer;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    // 0.49999999999999994 guards against adding a half and cutting, which would give 1. 32767.5
    // ties to 32768: the 32-bit result keeps it and the 16-bit one is held at 32767.
    const edge_case cases[] = {
        {"largest below a half", 0.49999999999999994, 0, 0},
        {"negative zero", -0.0, 0, 0},
        {"smallest subnormal", std::numeric_limits<double>::denorm_min(), 0, 0},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0, 0},
        {"infinity", infinity, 32767, 2147483647},
        {"minus infinity", -infinity, -32768, -2147483648},
        {"largest double", std::numeric_limits<double>::max(), 32767, 2147483647},
        {"2^52 + 1, no fraction bits", -4503599627370497.0, -32768, -2147483648},
        {"just past the 16-bit range", 32767.5, 32767, 32768},
        {"just below the 16-bit range", -32768.5, -32768, -32768},
        {"a fraction bit next to the half", 1.5000000000000002, 2, 2},
    };
    for (const edge_case& c : cases) {
        EXPECT_EQ(round_to_integer(c.value), c.integer) << c.name;
        EXPECT_EQ(round_to_long(c.value), c.long_integer) << c.name;
    }
}

// The library's nearbyint rounds ties to even as well: the two agree on
// every double, here on a spread of bit patterns over all exponents that
// matter and on the halves next to them.
TEST(Conversions, RoundingAgreesWithTheLibraryOnEveryExponent) {
    std::uint64_t state = 1;
    int disagreements = 0;
    // The generator starts from a fixed state, so a failure repeats. Ten disagreements end the
    // loop to keep the output short.
    for (int i = 0; i < 1'000'000 && disagreements < 10; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Biased exponents 1000 to 1063, which is 2^-23 to 2^40: from far below a half to beyond
        // 32 bits.
        const auto exponent = static_cast<std::uint64_t>(1000 + (state >> 58) % 64);
        const std::uint64_t bits =
            (state & 0x800F'FFFF'FFFF'FFFFULL) | exponent << 52;
        const double x = std::bit_cast<double>(bits);
        for (const double value : {x, std::floor(x) + 0.5}) {
            // Clamped before the cast, since converting a double outside the range of the integer
            // is undefined.
            const double expected = std::clamp(std::nearbyint(value), -2147483648.0, 2147483647.0);
            if (round_to_long(value) != static_cast<std::int32_t>(expected)) {
                ADD_FAILURE() << "rounded " << value << " to " << round_to_long(value);
                ++disagreements;
            }
        }
    }
}

TEST(Conversions, FloorKeepsAReal) {
    struct floor_case {
        double value;
        double floored;
    };
    // 1e20 is beyond any 64-bit integer, so a floor that passes through one fails here.
    const floor_case cases[] = {
        {11.99, 11}, {-0.5, -1}, {7, 7}, {0, 0}, {-7, -7}, {1e20 + 0.0, 1e20}, {-1e-300, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(floor_real(c.value), c.floored) << c.value;
    }
    // The largest random value times 12 is held exactly and floors to 11.
    EXPECT_EQ(floor_real((1.0 - 1.0 / two_to_24) * 12.0), 11.0);
}

TEST(Clock, SecondsFromTheTimeOfDay) {
    struct clock_case {
        int hours, minutes, seconds, hundredths;
        double reading;
        std::int32_t seed;
    };
    // Between 65536 and 131072 a float steps by 1/128. So 86399.99 becomes 86399 + 127/128 =
    // 86399.9921875, which rounds to 86400, one more than the last whole second of a day.
    const clock_case cases[] = {
        {0, 0, 0, 0, 0.0, 0},
        {0, 0, 0, 50, 0.5, 0},
        {0, 0, 1, 50, 1.5, 2},
        {12, 0, 0, 50, 43200.5, 43200},
        {12, 0, 1, 50, 43201.5, 43202},
        {23, 59, 59, 99, 86399.9921875, 86400},
        {23, 59, 59, 49, 86399.4921875, 86399},
        {23, 59, 59, 50, 86399.5, 86400},
        {18, 12, 16, 1, 65536.0078125, 65536},  // 65536.01 lies nearest 65536 + 1/128
        {0, 0, 0, 10, static_cast<double>(0.1F), 0},
    };
    for (const auto& c : cases) {
        const float reading = clock_seconds_at(c.hours, c.minutes, c.seconds, c.hundredths);
        EXPECT_EQ(static_cast<double>(reading), c.reading)
            << c.hours << ":" << c.minutes << ":" << c.seconds << "." << c.hundredths;
        EXPECT_EQ(round_to_long(static_cast<double>(reading)), c.seed)
            << c.hours << ":" << c.minutes << ":" << c.seconds << "." << c.hundredths;
    }
}

TEST(Clock, EveryReadingIsTheQuotientRoundedOnceToSingle) {
    // The quotient in extended precision, then rounded to single, for every
    // hundredth of the day; a double quotient must never land elsewhere.
    for (int total = 0; total < 8640000; ++total) {
        // Taken apart from the smallest unit up: 4320150 gives 50 hundredths, 1 second, 0 minutes
        // and 12 hours.
        const int hundredths = total % 100;
        const int seconds = total / 100 % 60;
        const int minutes = total / 6000 % 60;
        const int hours = total / 360000;
        const auto expected = static_cast<float>(static_cast<long double>(total) / 100.0L);
        ASSERT_EQ(clock_seconds_at(hours, minutes, seconds, hundredths), expected) << total;
    }
}

TEST(Clock, ReadsTheTimeOfDay) {
    const float reading = clock_seconds();
    EXPECT_GE(reading, 0.0F);
    // Strict, because even 23:59:59.99 reads as 86399.9921875.
    EXPECT_LT(reading, 86400.0F);
}

}  // namespace
