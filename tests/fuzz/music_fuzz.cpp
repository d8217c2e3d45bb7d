// Music strings of any content: the schedule they become and its return
// point, and positions on a device's time line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/music.h"

namespace {

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

std::int64_t take_int64(const std::uint8_t*& data, std::size_t& size) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8 && size > 0; ++i, ++data, --size) {
        value |= static_cast<std::uint64_t>(*data) << (8 * i);
    }
    return static_cast<std::int64_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Up to 2^40 ticks (about 54 years) of tune before this one.
    const std::int64_t first_tick = take_int64(data, size) & ((std::int64_t{1} << 40) - 1);
    const std::string music(reinterpret_cast<const char*>(data), size);  // ends at a NUL

    std::vector<music_element> elements;
    const std::int64_t end_tick =
        schedule_music(music.c_str(), first_tick,
                       [&](const music_element& element) { elements.push_back(element); });

    // Each note is a tone of its letter's frequency, then a silence; the
    // elements follow each other without gap or overlap, each lasting at
    // least a tick.
    std::size_t note = 0;
    std::int64_t tick = first_tick;
    for (const char* c = music.c_str(); *c != '\0'; ++c) {
        const int frequency_hz = note_frequency_hz(*c);
        if (frequency_hz == 0) {
            continue;
        }
        require(elements.size() >= 2 * note + 2);
        const music_element& tone = elements[2 * note];
        const music_element& silence = elements[2 * note + 1];
        require(tone.frequency_hz == frequency_hz && tone.frequency_hz > 0);
        require(tone.start_ticks == tick && tone.end_ticks - tone.start_ticks == tone_ticks);
        require(silence.frequency_hz == 0 && silence.start_ticks == tone.end_ticks);
        require(silence.end_ticks - silence.start_ticks == silence_ticks);
        tick = silence.end_ticks;
        ++note;
    }
    const auto notes = static_cast<std::int64_t>(note);
    require(elements.size() == 2 * note);
    require(count_notes(music.c_str()) == notes);
    require(end_tick == tick && end_tick == first_tick + notes * (tone_ticks + silence_ticks));

    // The return point: the last tick of the next-to-last tone (of the only
    // tone when there is one), the start when there is none.
    const std::int64_t release = release_tick(music.c_str(), first_tick);
    if (notes == 0) {
        require(release == first_tick);
    } else {
        const std::int64_t tone_index = notes >= 2 ? notes - 2 : 0;
        require(release == first_tick + tone_index * (tone_ticks + silence_ticks) + tone_ticks - 1);
        require(release >= first_tick && release < end_tick);
    }

    // Positions: exact at the timer's own rate, nearest at a device rate,
    // never going back.
    const std::int64_t rate_hz = 8000 + (end_tick % 184001);
    require(position_at_tick(end_tick, tick_length_denominator) ==
            end_tick * tick_length_numerator);
    const std::int64_t position = position_at_tick(end_tick, rate_hz);
    const __int128 error = static_cast<__int128>(position) * tick_length_denominator -
                           static_cast<__int128>(end_tick) * tick_length_numerator * rate_hz;
    require(2 * error <= tick_length_denominator && -2 * error < tick_length_denominator);
    require(position_at_tick(first_tick, rate_hz) <= position);
    return 0;
}
