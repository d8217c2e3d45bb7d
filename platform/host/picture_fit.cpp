#include "platform/host/picture_fit.h"

#include <vector>

namespace {

constexpr int screen_columns = 320;
constexpr int screen_rows = 200;
constexpr int weight_one = 256;

// Where one output pixel along an axis takes its colour from: the screen
// pixels under its two nearest enlarged pixels, and the second's weight.
struct sample {
    int first = 0;
    int second = 0;
    int weight = 0;  // of second, in 256ths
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
        one.weight = static_cast<int>(weight);
    }
    return samples;
}

std::uint32_t channel(std::uint32_t colour, int shift) { return (colour >> shift) & 0xFFU; }

}  // namespace

void scale_picture(const std::uint8_t* pixels, const std::uint32_t* colours, int width, int height,
                   std::uint32_t* picture) {
    if (width <= 0 || height <= 0) {
        return;
    }
    const std::vector<sample> across = samples_along(width, screen_columns);
    const std::vector<sample> down = samples_along(height, screen_rows);
    // Each screen row scaled across once, unrounded: three channels in
    // 256ths an output pixel.
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(screen_rows) *
                                    static_cast<std::size_t>(width) * 3);
    for (int row = 0; row < screen_rows; ++row) {
        const std::uint8_t* line = pixels + row * screen_columns;
        std::uint32_t* out =
            &rows[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) * 3];
        for (const sample& at : across) {
            const std::uint32_t left = colours[line[at.first]];
            const std::uint32_t right = colours[line[at.second]];
            const auto w = static_cast<std::uint32_t>(at.weight);
            for (int shift : {16, 8, 0}) {
                *out++ = channel(left, shift) * (weight_one - w) + channel(right, shift) * w;
            }
        }
    }
    for (int y = 0; y < height; ++y) {
        const sample& at = down[static_cast<std::size_t>(y)];
        const std::uint32_t* upper =
            &rows[static_cast<std::size_t>(at.first) * static_cast<std::size_t>(width) * 3];
        const std::uint32_t* lower =
            &rows[static_cast<std::size_t>(at.second) * static_cast<std::size_t>(width) * 3];
        const auto w = static_cast<std::uint32_t>(at.weight);
        std::uint32_t* out = picture + static_cast<std::ptrdiff_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            std::uint32_t colour = 0;
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t value =
                    (upper[c] * (weight_one - w) + lower[c] * w + weight_one * weight_one / 2) /
                    (weight_one * weight_one);
                colour = colour << 8 | value;
            }
            out[x] = colour;
            upper += 3;
            lower += 3;
        }
    }
}
