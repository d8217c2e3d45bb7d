/*
 * Scales the palette-indexed screen to the window's size in two passes. make_taps first works out,
 * for each output column and row, which two source pixels it mixes and how strongly. draw then
 * scales each screen row across into rows_, and builds each output row from one or two of those.
 * The taps and rows_ are made anew in each draw and kept as members only so that their storage is
 * reused.
 */
#include "platform/host/posix/wayland/picture_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/display.h"
#include "platform/host/picture_fit.h"

namespace {

// The two colours mixed, the second weighing weight out of 256.
std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
    // Red and blue share one multiplication, as the empty byte between them takes blue's carry.
    // The weights add up to 256, so the largest sum, 0xFF00FF * 256, still fits 32 bits. A weight
    // of 256 gives b exactly.
    const std::uint32_t keep = 256 - weight;
    const std::uint32_t red_blue = ((a & 0xFF00FFu) * keep + (b & 0xFF00FFu) * weight) >> 8;
    const std::uint32_t green = ((a & 0x00FF00u) * keep + (b & 0x00FF00u) * weight) >> 8;
    return (red_blue & 0xFF00FFu) | (green & 0x00FF00u);
}

}  // namespace

// Needs both sizes above 0. Source 320 and final 800 give multiple 3 and enlarged 960. Position 0
// has centre 0.1, between enlarged pixels 0 and 1, both from source 0, so its weight is 0.
// Position 2 has centre 2.5, between 2 and 3, from sources 0 and 1, so its weight is 128.
void picture_canvas::make_taps(taps& along, int source_size, int final_size) {
    const int multiple = (final_size + source_size - 1) / source_size;
    const int enlarged = source_size * multiple;
    const auto count = static_cast<std::size_t>(final_size);
    along.first.resize(count);
    along.second.resize(count);
    along.weight.resize(count);
    for (int position = 0; position < final_size; ++position) {
        // The enlarged pixel under the centre of this one, linearly between two.
        const double centre = (position + 0.5) * static_cast<double>(enlarged) / final_size - 0.5;
        const double below = std::floor(centre);
        const int first = std::clamp(static_cast<int>(below), 0, enlarged - 1);
        // The clamp matters at the far edge: when final_size equals enlarged, the last centre is
        // enlarged - 1 and its neighbour would lie one past the end.
        const int second = std::clamp(static_cast<int>(below) + 1, 0, enlarged - 1);
        const auto place = static_cast<std::size_t>(position);
        along.first[place] = first / multiple;
        along.second[place] = second / multiple;
        along.weight[place] = along.first[place] == along.second[place]
                                  ? 0
                                  : static_cast<std::uint32_t>(std::lround((centre - below) * 256));
    }
}

void picture_canvas::draw(std::uint32_t* pixels, int width, int height, int stride_pixels,
                          const std::uint8_t* screen, const std::uint8_t* palette, bool graphics) {
    const auto stride = static_cast<std::size_t>(stride_pixels);
    const picture_area area = fit_picture(width, height);
    const auto black = [&](int x, int y, int columns, int rows) {
        for (int row = y; row < y + rows; ++row) {
            std::fill_n(
                pixels + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(x),
                columns, 0u);
        }
    };
    // An area without width would also make make_taps divide by zero below, were it not for this
    // return.
    if (!graphics || area.width == 0) {
        black(0, 0, width, height);
        return;
    }
    // The bars around the picture.
    black(0, 0, width, area.y);
    black(0, area.y + area.height, width, height - area.y - area.height);
    black(0, area.y, area.x, area.height);
    black(area.x + area.width, area.y, width - area.x - area.width, area.height);
    std::uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
        colours[i] = static_cast<std::uint32_t>(expand_channel_to_8_bits(palette[i * 3])) << 16 |
                     static_cast<std::uint32_t>(expand_channel_to_8_bits(palette[i * 3 + 1])) << 8 |
                     expand_channel_to_8_bits(palette[i * 3 + 2]);
    }
    make_taps(across_, screen_width, area.width);
    make_taps(down_, screen_height, area.height);
    const auto row_length = static_cast<std::size_t>(area.width);
    rows_.resize(row_length * screen_height);
    for (int source_y = 0; source_y < screen_height; ++source_y) {
        const std::uint8_t* source = screen + source_y * screen_width;
        std::uint32_t* row = rows_.data() + static_cast<std::size_t>(source_y) * row_length;
        for (std::size_t x = 0; x < row_length; ++x) {
            const std::uint32_t first = colours[source[across_.first[x]]];
            // With weight 0 the second pixel need not be looked up at all, which is the usual case
            // inside an enlarged pixel.
            row[x] = across_.weight[x] == 0
                         ? first
                         : mix(first, colours[source[across_.second[x]]], across_.weight[x]);
        }
    }
    for (int y = 0; y < area.height; ++y) {
        const auto place = static_cast<std::size_t>(y);
        const std::uint32_t* first =
            rows_.data() + static_cast<std::size_t>(down_.first[place]) * row_length;
        const std::uint32_t* second =
            rows_.data() + static_cast<std::size_t>(down_.second[place]) * row_length;
        std::uint32_t* out = pixels + static_cast<std::size_t>(area.y + y) * stride +
                             static_cast<std::size_t>(area.x);
        const std::uint32_t weight = down_.weight[place];
        // At a whole multiple, such as 200 rows to 600, each centre falls on an enlarged pixel, so
        // each weight is 0 and each row is a plain copy.
        if (weight == 0) {
            std::memcpy(out, first, row_length * sizeof *out);
        } else {
            for (std::size_t x = 0; x < row_length; ++x) {
                out[x] = mix(first[x], second[x], weight);
            }
        }
    }
}
