// Music strings: notes, durations, the schedule and the return point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/music.h"

namespace {

// Checks the music string functions as pure arithmetic on ticks, with no device, clock or thread
// involved. This helper runs schedule_music and gathers what its callback receives into a vector,
// in call order, so the tests can compare whole schedules by index. From there the cases build up:
// letter to frequency, units to ticks, notes to tone and silence pairs, then the tick at which a
// caller is released, and last the conversion of ticks to sample positions.
std::vector<music_element> schedule(const char* music, std::int64_t first_tick = 0) {
    std::vector<music_element> elements;
    schedule_music(music, first_tick, [&](const music_element& e) { elements.push_back(e); });
    return elements;
}

TEST(Music, NoteLettersInEitherCaseHaveTheirOctaveFourFrequencies) {
    const std::string letters = "cdefgab";
    const int frequencies_hz[] = {1047, 1175, 1319, 1397, 1568, 1760, 1976};
    for (std::size_t i = 0; i < letters.size(); ++i) {
        EXPECT_EQ(note_frequency_hz(letters[i]), frequencies_hz[i]) << letters[i];
        EXPECT_EQ(note_frequency_hz(static_cast<char>(letters[i] - 'a' + 'A')), frequencies_hz[i])
            << letters[i];
    }
    // The h sits just past the last note letter, so it catches a range check that is one too wide.
    // Failures print the character code because a tab or blank would not show.
    for (const char other : std::string(" \th1#o<")) {
        EXPECT_EQ(note_frequency_hz(other), 0) << int{other};
    }
}

TEST(Music, EachNoteIsA262TickToneAndA37TickSilence) {
    // A note of 200 units at tempo 120 and length 4: the tone's 175 units and
    // the silence's 25 last u + floor(u / 2) ticks each.
    struct part_case {
        int units;
        std::int64_t ticks;
    };
    // Halving rounds down: 175 + 87 = 262 and 25 + 12 = 37, so a note takes 299 ticks. The 1 and 3
    // pin the rounding for odd counts.
    const part_case parts[] = {{175, 262}, {25, 37}, {1, 1}, {3, 4}, {0, 0}};
    for (const auto& c : parts) {
        EXPECT_EQ(part_ticks(c.units), c.ticks) << c.units << " units";
    }

    struct note_case {
        const char* music;
        std::int64_t first_tick;
        std::vector<music_element> elements;
    };
    const note_case cases[] = {
        {"c", 0, {{1047, 0, 262}, {0, 262, 299}}},
        {"g", 1000, {{1568, 1000, 1262}, {0, 1262, 1299}}},
        {"dE", 7, {{1175, 7, 269}, {0, 269, 306}, {1319, 306, 568}, {0, 568, 605}}},
    };
    for (const auto& c : cases) {
        const std::vector<music_element> elements = schedule(c.music, c.first_tick);
        EXPECT_EQ(elements.size(), c.elements.size()) << c.music;
        // A size mismatch above does not stop the test, so the shorter length bounds the index.
        for (std::size_t i = 0; i < std::min(elements.size(), c.elements.size()); ++i) {
            EXPECT_EQ(elements[i].frequency_hz, c.elements[i].frequency_hz) << c.music << " " << i;
            EXPECT_EQ(elements[i].start_ticks, c.elements[i].start_ticks) << c.music << " " << i;
            EXPECT_EQ(elements[i].end_ticks, c.elements[i].end_ticks) << c.music << " " << i;
        }
    }
}

TEST(Music, TheAlarmTuneIsSixNotesOnCumulativeTicks) {
    const std::vector<music_element> elements = schedule("a c b f f g");
    const int tones_hz[] = {1760, 1047, 1976, 1397, 1397, 1568};
    // Must be fatal: the loop below indexes up to element 11.
    ASSERT_EQ(elements.size(), 12u);
    for (int note = 0; note < 6; ++note) {
        // Tones sit at even indexes, each followed by its silence. The third note (note = 2)
        // sounds from 598 to 860 and is silent until 897, where the fourth starts.
        const music_element& tone = elements[static_cast<std::size_t>(2 * note)];
        const music_element& silence = elements[static_cast<std::size_t>(2 * note + 1)];
        SCOPED_TRACE("note " + std::to_string(note + 1));
        EXPECT_EQ(tone.frequency_hz, tones_hz[note]);
        EXPECT_EQ(tone.start_ticks, 299 * note);
        EXPECT_EQ(tone.end_ticks, 299 * note + 262);
        EXPECT_EQ(silence.frequency_hz, 0);
        EXPECT_EQ(silence.start_ticks, 299 * note + 262);
        EXPECT_EQ(silence.end_ticks, 299 * note + 299);
    }
}

TEST(Music, BlanksAndOtherCharactersArePassedOver) {
    const std::vector<music_element> elements = schedule("\tA  c\t\tB#", 100);
    ASSERT_EQ(elements.size(), 6u);
    EXPECT_EQ(elements[0].frequency_hz, 1760);
    EXPECT_EQ(elements[0].start_ticks, 100);
    EXPECT_EQ(elements[2].frequency_hz, 1047);
    EXPECT_EQ(elements[4].frequency_hz, 1976);
    // Skipped characters take no time: three notes from tick 100 end at 997, whatever stands
    // between them. The # leaves the B before it at 1976 Hz.
    EXPECT_EQ(elements[5].end_ticks, 100 + 3 * 299);
    EXPECT_TRUE(schedule(" \t ").empty());
    EXPECT_EQ(count_notes("\tA  c\t\tB#"), 3);
}

TEST(Music, ReturnPointIsTheLastTickOfTheLastButOneTone) {
    struct case_ {
        const char* music;
        std::int64_t first_tick;
        // For n notes, n at least 2, this is first_tick + (n - 2) * 299 + 261, so "c d e" gives
        // 299 + 261 = 560. One note gives first_tick + 261, and none gives first_tick itself.
        std::int64_t release;
    };
    const case_ cases[] = {
        {"a c b f f g", 0, 1457},  // the alarm tune: 4 * 299 + 262 - 1
        {"a c b f f g", 500, 1957},
        {"a", 0, 261},  // nothing left to start: the tone's last tick
        {"a b", 0, 261},
        {"c d e", 0, 560},
        {"  C  ", 10, 271},
        {"", 40, 40},
        {" \t", 0, 0},
    };
    for (const case_& c : cases) {
        EXPECT_EQ(release_tick(c.music, c.first_tick), c.release)
            << '"' << c.music << "\" from tick " << c.first_tick;
    }
}

TEST(Music, PositionsAreNearestToTheCumulativeTickCount) {
    struct case_ {
        std::int64_t ticks;
        std::int64_t rate_hz;
        // Rounded once from the whole tick count. At 44100 Hz, 262 and 37 ticks round to 19832 and
        // 2801 samples, and 19832 + 2801 + 19832 = 42465, while 561 ticks converted at once give
        // 42464.
        std::int64_t position;
    };
    // At 44100 Hz the alarm's boundaries differ by a sample from the sums of
    // rounded element lengths (42465, 45266, ...): nothing may accumulate.
    const case_ cases[] = {
        {0, 48000, 0},
        {1, 48000, 82},
        {262, 48000, 21586},
        {1457, 48000, 120039},
        {1794, 48000, 147804},
        {561, 44100, 42464},
        {598, 44100, 45265},
        {860, 44100, 65097},
        {1457, 1'000'000'000, 2500822171},
        {1794, 1'000'000'000, 3079255302},
        {1'000'000'000, 1'000'000'000, 1716418786069518},  // exact beyond 64-bit products
        {1099511627776, 1'000'000'000, 1887222413416601994},
        {4611686018427, 44100, 349077277220967},
        {-1, 48000, -82},  // before the origin, nearest all the same
        {-1457, 48000, -120039},
    };
    for (const case_& c : cases) {
        EXPECT_EQ(position_at_tick(c.ticks, c.rate_hz), c.position)
            << c.ticks << " ticks at " << c.rate_hz << " Hz";
    }
}

}  // namespace
