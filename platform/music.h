// Music strings: their notes, the tones and silences they become, and the
// schedule of those elements in timer ticks. Pure: no clock, no device.
#pragma once

#include <cstdint>

// One timer tick lasts tick_length_numerator / tick_length_denominator seconds
// (2048 periods of the 1193182 Hz timer).
inline constexpr std::int64_t tick_length_numerator = 2048;
inline constexpr std::int64_t tick_length_denominator = 1193182;

// The music state, fixed for the whole run: tempo 120, note length 4, normal
// articulation. A note lasts 96000 / (tempo * length) units: seven eighths of
// them sound, one eighth is silence.
inline constexpr int music_tempo = 120;
inline constexpr int note_length = 4;
inline constexpr int note_units = 96000 / (music_tempo * note_length);
inline constexpr int tone_units = 7 * note_units / 8;
inline constexpr int silence_units = note_units / 8;

// A part of u units lasts u + floor(u / 2) ticks.
constexpr std::int64_t part_ticks(int units) { return units + units / 2; }

inline constexpr std::int64_t tone_ticks = part_ticks(tone_units);        // 262
inline constexpr std::int64_t silence_ticks = part_ticks(silence_units);  // 37

// A tone (frequency_hz > 0) or a silence (frequency_hz == 0), placed on the
// schedule by cumulative tick counts: it starts at start_ticks and ends where
// the next element starts.
struct music_element {
    int frequency_hz;
    std::int64_t start_ticks;
    std::int64_t end_ticks;
};

// The frequency of a note letter in octave 4 (a..g in either case), or 0 for
// any other character.
int note_frequency_hz(char letter);

// True for the characters a music string may hold between its notes.
constexpr bool is_music_blank(char c) { return c == ' ' || c == '\t'; }

// The number of notes in a music string.
int count_notes(const char* music);

// Reads a music string from left to right. For each note it calls add(element)
// twice, for the tone and the silence after it, with ticks counted from
// first_tick on. Characters other than notes and blanks are passed over.
// Returns the tick at which the string ends.
template <typename Add>
std::int64_t schedule_music(const char* music, std::int64_t first_tick, Add&& add) {
    std::int64_t tick = first_tick;
    for (const char* c = music; *c != '\0'; ++c) {
        const int frequency_hz = note_frequency_hz(*c);
        if (frequency_hz == 0) {
            continue;
        }
        add(music_element{frequency_hz, tick, tick + tone_ticks});
        tick += tone_ticks;
        add(music_element{0, tick, tick + silence_ticks});
        tick += silence_ticks;
    }
    return tick;
}

// The return point of a music string whose first element starts at
// first_tick: the first moment at which at most one of its tones has not yet
// started and the element then sounding has at most one tick left, that is one
// tick before the end of the first element with at most one tone after it.
// For the alarm tune "a c b f f g" from tick 0 that is tick 1457, the last tick
// of the fifth tone. A string without notes returns at first_tick.
std::int64_t release_tick(const char* music, std::int64_t first_tick);

// The position nearest to a tick count, on a time line of rate_hz positions a
// second (device samples, or nanoseconds: rate_hz from 1 to 10^9). Counted
// from the start each time, so rounding never accumulates.
std::int64_t position_at_tick(std::int64_t ticks, std::int64_t rate_hz);
