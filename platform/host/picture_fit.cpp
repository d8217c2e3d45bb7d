#include "platform/host/picture_fit.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/display.h"

namespace {

constexpr int screen_columns = 320;
constexpr int screen_rows = 200;
constexpr std::uint32_t weight_one = 256;

// Where one output pixel along an axis takes its colour from: the screen
// pixels under its two nearest enlarged pixels, and the second's weight.
struct sample {
    int first = 0;
    int second = 0;
    std::uint32_t weight = 0;  // of second, in 256ths
};

std::vector<sample> samples_along(int size, int screen_size) {
    const long long multiple = (size + screen_size - 1) / screen_size;
    const long long enlarged = multiple * screen_size;
    std::vector<sample> samples(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) {
        // The centre in the enlargement, in units of 1 / (2 * size).
        const long long position = (2LL * i + 1) * enlarged - size;
        const long long unit = 2LL * size;
        long long index = position < 0 ? 0 : position / unit;
        long long weight = position < 0 ? 0 : (position % unit) * weight_one / unit;
        if (index >= enlarged - 1) {
            index = enlarged - 1;
            weight = 0;
        }
        sample& one = samples[static_cast<std::size_t>(i)];
        one.first = static_cast<int>(index / multiple);
        one.second = static_cast<int>((index + 1 < enlarged ? index + 1 : index) / multiple);
        one.weight = static_cast<std::uint32_t>(weight);
    }
    return samples;
}

// A colour 0x00RRGGBB as four 16-bit channels, 0x0000'00RR'00GG'00BB: in
// memory, the channels' order of 0x00RRGGBB's bytes on either byte order.
// Each channel times a weight of at most 256 stays within its 16 bits, so two
// colours blend, each channel in 256ths and unrounded, in two products and a
// sum of the whole.
std::uint64_t spread_channels(std::uint32_t colour) {
    return (std::uint64_t{colour} & 0xFF0000U) << 16 | (std::uint64_t{colour} & 0xFF00U) << 8 |
           (colour & 0xFFU);
}

// Two rows scaled across, blended down and rounded once: the bulk of the
// picture, in a loop of bytes that the compiler turns into vector
// instructions of 16-bit lanes. A value v in 256ths of a channel is
// 256 * high + low; (upper * keep + lower * weight + 32768) >> 16 is then,
// exactly, (highs' blend + (lows' blend >> 8) + 128) >> 8, each term below
// 65536 (the whole is at most 255 x 256 x 256).
void blend_down(const std::uint16_t* __restrict upper, const std::uint16_t* __restrict lower,
                std::uint32_t weight, std::uint8_t* __restrict out, std::size_t count) {
    if (weight == 0) {
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(upper[i] + 128U) >> 8U);
        }
        return;
    }
    const auto second = static_cast<std::uint16_t>(weight);
    const auto first = static_cast<std::uint16_t>(weight_one - weight);
    const auto blend = [first, second](unsigned a, unsigned b) {
        return static_cast<std::uint16_t>(a * first + b * second);
    };
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t highs = blend(upper[i] >> 8U, lower[i] >> 8U);
        const std::uint16_t lows = blend(upper[i] & 0xFFU, lower[i] & 0xFFU);
        out[i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(highs + (lows >> 8U) + 128U) >> 8U);
    }
}

// The picture's rows [first_row, end_row) of height, the first at picture,
// each stride_pixels after the one before. Each screen row is scaled
// across once, unrounded (each channel in 256ths, at most 255 x 256, so 16
// bits, four to an output pixel in the picture's byte order), when the first
// output row that needs it comes: going down, the rows needed only ever move
// on, and the two that an output row blends are a row apart, so two rows
// held, by the screen row's parity, are all the rows there ever are.
void scale_rows(const std::uint8_t* pixels, const std::uint32_t* colours, int width, int height,
                std::uint32_t* picture, int stride_pixels, int first_row, int end_row) {
    const std::vector<sample> across = samples_along(width, screen_columns);
    const std::vector<sample> down = samples_along(height, screen_rows);
    const std::size_t row_length = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint16_t> held(2 * row_length);
    int held_rows[2] = {-1, -1};
    const auto scaled_across = [&](int row) {
        const auto slot = static_cast<std::size_t>(row & 1);
        std::uint16_t* const scaled = &held[slot * row_length];
        if (held_rows[slot] != row) {
            held_rows[slot] = row;
            const std::uint8_t* line = pixels + row * screen_columns;
            std::uint64_t spread[screen_columns];
            for (int x = 0; x < screen_columns; ++x) {
                spread[x] = spread_channels(colours[line[x]]);
            }
            std::uint16_t* out = scaled;
            for (const sample& at : across) {
                const std::uint64_t channels = spread[at.first] * (weight_one - at.weight) +
                                               spread[at.second] * at.weight;
                std::memcpy(out, &channels, sizeof channels);
                out += 4;
            }
        }
        return scaled;
    };
    for (int y = first_row; y < end_row; ++y) {
        const sample& at = down[static_cast<std::size_t>(y)];
        std::uint32_t* out = picture + static_cast<std::ptrdiff_t>(y - first_row) * stride_pixels;
        if (y > first_row) {
            // Rows from the same place (a whole multiple down) are copies.
            const sample& before = down[static_cast<std::size_t>(y) - 1];
            if (at.first == before.first && at.second == before.second &&
                at.weight == before.weight) {
                std::memcpy(out, out - stride_pixels, row_length);
                continue;
            }
        }
        const std::uint16_t* const upper = scaled_across(at.first);
        const std::uint16_t* const lower = scaled_across(at.second);
        blend_down(upper, lower, at.weight, reinterpret_cast<std::uint8_t*>(out), row_length);
    }
}

}  // namespace

void scale_picture(const std::uint8_t* pixels, const std::uint32_t* colours, int width, int height,
                   std::uint32_t* picture, int stride_pixels) {
    if (width > 0 && height > 0) {
        scale_rows(pixels, colours, width, height, picture, stride_pixels, 0, height);
    }
}

void draw_picture_rows(const std::uint8_t* pixels, const std::uint8_t* palette, bool graphics,
                       std::uint32_t* output, int width, int height, int stride_pixels,
                       int first_row, int end_row) {
    first_row = std::max(0, first_row);
    end_row = std::min(height, end_row);
    const picture_area area = fit_picture(width, height);
    // Row y of the frame, whose row first_row is output's first.
    const auto row_at = [&](int y) {
        return output + static_cast<std::ptrdiff_t>(y - first_row) * stride_pixels;
    };
    const auto black = [](std::uint32_t* from, int count) {
        if (count > 0) {
            std::memset(from, 0, static_cast<std::size_t>(count) * sizeof *from);
        }
    };
    for (int y = first_row; y < end_row; ++y) {
        if (!graphics || y < area.y || y >= area.y + area.height) {
            black(row_at(y), width);
        } else {
            black(row_at(y), area.x);
            black(row_at(y) + area.x + area.width, width - area.x - area.width);
        }
    }
    const int first_picture_row = std::max(first_row, area.y) - area.y;
    const int end_picture_row = std::min(end_row, area.y + area.height) - area.y;
    if (!graphics || area.width == 0 || first_picture_row >= end_picture_row) {
        return;
    }
    std::uint32_t colours[palette_entry_count];
    for (int i = 0; i < palette_entry_count; ++i) {
        colours[i] = static_cast<std::uint32_t>(expand_channel_to_8_bits(palette[i * 3])) << 16 |
                     static_cast<std::uint32_t>(expand_channel_to_8_bits(palette[i * 3 + 1])) << 8 |
                     expand_channel_to_8_bits(palette[i * 3 + 2]);
    }
    scale_rows(pixels, colours, area.width, area.height,
               row_at(area.y + first_picture_row) + area.x, stride_pixels, first_picture_row,
               end_picture_row);
}

void draw_picture(const std::uint8_t* pixels, const std::uint8_t* palette, bool graphics,
                  std::uint32_t* output, int width, int height, int stride_pixels) {
    draw_picture_rows(pixels, palette, graphics, output, width, height, stride_pixels, 0, height);
}
