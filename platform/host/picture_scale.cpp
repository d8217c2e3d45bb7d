/*
 * Turns a frame of palette indexes into 32-bit colours, black around the picture, in two passes.
 * fit_picture gives the area, and picture_taps works out for each axis which source pixels feed
 * each output pixel and at what weight. The screen's rows are first scaled across into a buffer of
 * their own, then each output row is copied from that buffer or blended from two of its rows.
 * Nothing is kept between calls.
 */
#include "platform/host/picture_scale.h"

#include <algorithm>
#include <cstring>

#include "platform/display.h"
#include "platform/host/picture_fit.h"

namespace {

// Floor division for a numerator that may be negative.
long floor_divide(long numerator, long denominator) {
    // C++ division truncates towards zero, so a negative numerator with a remainder needs one
    // less: -1 / 256 gives 0 here, and the floor is -1. The denominator must be positive.
    const long quotient = numerator / denominator;
    return (numerator % denominator != 0 && numerator < 0) ? quotient - 1 : quotient;
}

// Red and blue share one multiplication because the weights add up to 256: blue reaches at most
// 255 * 256 + 128 = 65408, which cannot carry into red at bit 16. The added halves round to
// nearest. weight_b must not exceed 256.
std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t weight_b) {
    const std::uint32_t weight_a = 256 - weight_b;
    const std::uint32_t red_blue =
        (((a & 0xFF00FFu) * weight_a + (b & 0xFF00FFu) * weight_b + 0x800080u) >> 8) & 0xFF00FFu;
    const std::uint32_t green =
        (((a & 0x00FF00u) * weight_a + (b & 0x00FF00u) * weight_b + 0x008000u) >> 8) & 0x00FF00u;
    return red_blue | green;
}

// Two rows blended channel by channel: the bulk of the drawing, in a loop
// that the compiler turns into vector instructions.
void blend_rows(const std::uint8_t* first, const std::uint8_t* second, std::uint32_t weight_second,
                std::uint8_t* row, std::size_t bytes) {
    // With weights adding up to 256 the sum is at most 65408, so it fits 16 bits. The zero top
    // byte of each pixel stays zero, since 128 >> 8 is 0.
    const auto weight_b = static_cast<std::uint16_t>(weight_second);
    const auto weight_a = static_cast<std::uint16_t>(256 - weight_second);
    for (std::size_t i = 0; i < bytes; ++i) {
        row[i] = static_cast<std::uint8_t>(
            static_cast<std::uint16_t>(first[i] * weight_a + second[i] * weight_b + 128) >> 8);
    }
}

}  // namespace

std::vector<picture_tap> picture_taps(int final_size, int source_size) {
    // With no source pixels the taps keep their zero defaults; a final_size of zero or less gives
    // an empty list.
    std::vector<picture_tap> taps(static_cast<std::size_t>(std::max(final_size, 0)));
    if (final_size <= 0 || source_size <= 0) {
        return taps;
    }
    // Rounded up, so the enlargement is never smaller than the result: 480 from 320 gives 799 /
    // 320 = 2, enlarged to 640.
    const int factor = std::max(1, (final_size + source_size - 1) / source_size);
    const long enlarged = static_cast<long>(source_size) * factor;
    for (int i = 0; i < final_size; ++i) {
        picture_tap& tap = taps[static_cast<std::size_t>(i)];
        if (enlarged == final_size) {
            tap.first = tap.second = i / factor;
            continue;
        }
        // The pixel's centre in the enlargement, in 1/256ths of a pixel.
        const long centre_256 =
            floor_divide(((2L * i + 1) * enlarged - final_size) * 256, 2L * final_size);
        const long before = floor_divide(centre_256, 256);
        // The remainder of the floor division, so 0 to 255. For 480 from 320, i = 1 gives
        // centre_256 = 384: before is 1 and weight 128, and enlarged pixels 1 and 2 lie in source
        // pixels 0 and 1, an even blend.
        const auto weight = static_cast<std::uint32_t>(centre_256 - before * 256);
        const long first = std::clamp(before, 0L, enlarged - 1);
        const long second = std::clamp(before + 1, 0L, enlarged - 1);
        tap.first = static_cast<int>(first / factor);
        tap.second = static_cast<int>(second / factor);
        // Two enlarged pixels from the same source pixel have one colour, so a zero weight lets
        // draw_picture skip the blend.
        tap.second_weight = tap.first == tap.second ? 0 : weight;
    }
    return taps;
}

void draw_picture(const std::uint8_t* pixels, const std::uint8_t* palette, bool graphics,
                  std::uint32_t* output, int width, int height, int stride_pixels) {
    const picture_area area = fit_picture(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = output + static_cast<long>(y) * stride_pixels;
        if (y < area.y || y >= area.y + area.height) {
            // Clears width pixels, not stride_pixels: whatever lies between the two at a row's end
            // is left untouched.
            std::memset(row, 0, static_cast<std::size_t>(width) * 4);
        } else {
            std::memset(row, 0, static_cast<std::size_t>(area.x) * 4);
            const int right = area.x + area.width;
            std::memset(row + right, 0, static_cast<std::size_t>(width - right) * 4);
        }
    }
    if (area.width == 0) {
        return;
    }
    // The bars are already black, so clearing the area finishes the frame, with neither pixels nor
    // palette read.
    if (!graphics) {
        for (int y = area.y; y < area.y + area.height; ++y) {
            std::memset(output + static_cast<long>(y) * stride_pixels + area.x, 0,
                        static_cast<std::size_t>(area.width) * 4);
        }
        return;
    }
    std::uint32_t colours[palette_entry_count];
    for (int i = 0; i < palette_entry_count; ++i) {
        colours[i] = static_cast<std::uint32_t>(expand_channel_to_8_bits(palette[i * 3])) << 16 |
                     static_cast<std::uint32_t>(expand_channel_to_8_bits(palette[i * 3 + 1])) << 8 |
                     expand_channel_to_8_bits(palette[i * 3 + 2]);
    }
    const std::vector<picture_tap> across = picture_taps(area.width, screen_width);
    const std::vector<picture_tap> down = picture_taps(area.height, screen_height);
    // Every screen row scaled across once; the rows of the picture are these
    // rows or blends of two of them.
    const auto row_length = static_cast<std::size_t>(area.width);
    // Values are rounded to 8 bits a channel here and again in blend_rows, so swapping the two
    // passes could change the result slightly.
    std::vector<std::uint32_t> scaled_rows(row_length * screen_height);
    for (int y = 0; y < screen_height; ++y) {
        const std::uint8_t* source = pixels + y * screen_width;
        std::uint32_t* scaled = scaled_rows.data() + row_length * static_cast<std::size_t>(y);
        for (std::size_t x = 0; x < row_length; ++x) {
            const picture_tap& tap = across[x];
            const std::uint32_t first = colours[source[tap.first]];
            scaled[x] = tap.second_weight == 0
                            ? first
                            : blend(first, colours[source[tap.second]], tap.second_weight);
        }
    }
    for (int y = 0; y < area.height; ++y) {
        const picture_tap& tap = down[static_cast<std::size_t>(y)];
        std::uint32_t* row = output + static_cast<long>(area.y + y) * stride_pixels + area.x;
        const std::uint32_t* first =
            scaled_rows.data() + row_length * static_cast<std::size_t>(tap.first);
        // A zero weight means the second row adds nothing, so the scaled row is copied as it is.
        if (tap.second_weight == 0) {
            std::memcpy(row, first, row_length * 4);
            continue;
        }
        const std::uint32_t* second =
            scaled_rows.data() + row_length * static_cast<std::size_t>(tap.second);
        blend_rows(reinterpret_cast<const std::uint8_t*>(first),
                   reinterpret_cast<const std::uint8_t*>(second), tap.second_weight,
                   reinterpret_cast<std::uint8_t*>(row), row_length * 4);
    }
}
