#include "platform/music.h"

int note_frequency_hz(char letter) {
    // Octave 4: the equal-tempered octave 6 frequencies divided by 4, rounded
    // half up.
    switch (letter) {
        case 'c':
        case 'C':
            return 1047;
        case 'd':
        case 'D':
            return 1175;
        case 'e':
        case 'E':
            return 1319;
        case 'f':
        case 'F':
            return 1397;
        case 'g':
        case 'G':
            return 1568;
        case 'a':
        case 'A':
            return 1760;
        case 'b':
        case 'B':
            return 1976;
        default:
            return 0;
    }
}

int count_notes(const char* music) {
    int notes = 0;
    for (const char* c = music; *c != '\0'; ++c) {
        if (note_frequency_hz(*c) != 0) {
            ++notes;
        }
    }
    return notes;
}

std::int64_t release_tick(const char* music, std::int64_t first_tick) {
    int tones_to_come = count_notes(music);
    std::int64_t release = first_tick;
    bool found = false;
    schedule_music(music, first_tick, [&](const music_element& element) {
        if (found) {
            return;
        }
        if (element.frequency_hz != 0) {
            --tones_to_come;
        }
        if (tones_to_come <= 1) {
            release = element.end_ticks - 1;
            found = true;
        }
    });
    return release;
}

std::int64_t position_at_tick(std::int64_t ticks, std::int64_t rate_hz) {
    // ticks * 2048 * rate / 1193182, rounded to nearest, in 64-bit steps that
    // stay exact for any tick count: ticks = whole * 1193182 + part, with
    // 0 <= part < 1193182, so that only part * 2048 * rate needs dividing, and
    // that product stays below 2^64 for every rate up to the nanosecond's.
    constexpr std::int64_t denominator = tick_length_denominator;
    std::int64_t whole = ticks / denominator;
    std::int64_t part = ticks % denominator;
    if (part < 0) {
        part += denominator;
        --whole;
    }
    const std::int64_t per_tick = tick_length_numerator * rate_hz;
    const std::uint64_t part_scaled =
        static_cast<std::uint64_t>(part) * static_cast<std::uint64_t>(per_tick);
    const std::uint64_t part_rounded = (2 * part_scaled + static_cast<std::uint64_t>(denominator)) /
                                       (2 * static_cast<std::uint64_t>(denominator));
    return whole * per_tick + static_cast<std::int64_t>(part_rounded);
}
