// The in-memory screen: set-up state, default palette, points, lines and boxes
// with their clipping, and clearing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "platform/display.h"
#include "support/pixel_sets.h"

namespace {

using namespace pixel_sets;

// Draws into the in-memory screen and checks the bytes that result, so no window or video hardware
// takes part. The point, line and box tests work alike: blank the screen, draw one shape in colour
// 1, then compare the set of lit pixels with a set built from plain rows, columns and diagonals.
// The screen outlives a single case, so each of those cases starts with a blank one; otherwise
// pixels of the case before would be counted. The set-up and clearing tests read the raw bytes
// instead, and the palette test looks up chosen entries.
void fresh_screen() {
    reset_graphics_state();
    clear_screen();
}

// Reads the buffer itself, one byte a pixel, and stops at the first byte that is not zero, so a
// leftover of any colour counts.
bool all_zero() {
    const std::uint8_t* pixels = screen_pixels();
    for (int i = 0; i < screen_pixel_count; ++i) {
        if (pixels[i] != 0) return false;
    }
    return true;
}

// Keeps the value of every coordinate in the tables below, since all of them fit 16 bits. A larger
// one would wrap: 40000 would arrive as -25536 and test another shape than its row says.
std::int16_t c16(int v) { return static_cast<std::int16_t>(v); }

TEST(GraphicsState, SetUpGivesBlackScreenAndDefaultPalette) {
    // Leave pixels on the top and bottom rows behind.
    reset_graphics_state();
    plot_point(0, 0, 7);
    plot_point(319, 199, 9);
    // Runs past both the top and the bottom edge, so clipping leaves column 5 lit from row 0 to
    // row 199.
    draw_line(5, -3, 5, 250, 3);
    // Called by itself, because fresh_screen would also clear the screen and hide a reset that
    // leaves pixels behind.
    reset_graphics_state();
    EXPECT_TRUE(all_zero());
    // Each entry has three channel bytes, so the count is multiplied by 3 to compare the whole
    // palette.
    EXPECT_EQ(std::memcmp(screen_palette(), default_palette(), palette_entry_count * 3), 0);
}

TEST(GraphicsState, ClearScreenClearsEveryPixel) {
    fresh_screen();
    plot_point(0, 0, 1);
    // The last pixel, at offset 199 * 320 + 319 = 63999, in the highest colour: a clear that stops
    // one byte early fails here.
    plot_point(319, 199, 255);
    draw_line(0, 50, 319, 50, 1);
    draw_line(200, -5, 200, 300, 1);
    draw_line(10, 10, 40, 40, 1);
    clear_screen();
    EXPECT_TRUE(all_zero());
    // The whole screen again, after a clear that found it already clear.
    clear_screen();
    // A clear that finds nothing to do must not stop the next one from working, so new pixels, the
    // outermost rows and columns among them, are drawn and cleared again.
    plot_point(160, 100, 1);
    draw_box(0, 0, 319, 199, 1);
    clear_screen();
    EXPECT_TRUE(all_zero());
}

// Channels run from 0 to 63. Entries 32, 104 and 176 lie 72 apart and hold the same pure blue at
// 63, 28 and 16, so a block of the wrong length or in the wrong place shows up as a wrong entry.
TEST(DefaultPalette, StandardVgaEntries) {
    struct entry_case {
        int index;
        int red, green, blue;
    };
    const entry_case cases[] = {
        {0, 0, 0, 0},      {1, 0, 0, 42},    {2, 0, 42, 0},     {6, 42, 21, 0},
        {7, 42, 42, 42},   {8, 21, 21, 21},  {9, 21, 21, 63},   {14, 63, 63, 21},
        {15, 63, 63, 63},  {16, 0, 0, 0},    {17, 5, 5, 5},     {23, 24, 24, 24},
        {30, 56, 56, 56},  {31, 63, 63, 63}, {32, 0, 0, 63},    {33, 16, 0, 63},
        {36, 63, 0, 63},   {39, 63, 0, 16},  {40, 63, 0, 0},    {42, 63, 31, 0},
        {44, 63, 63, 0},   {47, 16, 63, 0},  {48, 0, 63, 0},    {51, 0, 63, 47},
        {52, 0, 63, 63},   {55, 0, 16, 63},  {56, 31, 31, 63},  {80, 45, 45, 63},
        {103, 45, 49, 63}, {104, 0, 0, 28},  {128, 14, 14, 28}, {152, 20, 20, 28},
        {176, 0, 0, 16},   {200, 8, 8, 16},  {224, 11, 11, 16}, {236, 16, 16, 11},
        {247, 11, 12, 16}, {248, 0, 0, 0},   {255, 0, 0, 0},
    };
    const std::uint8_t* palette = default_palette();
    for (const auto& c : cases) {
        // Entries are packed as red, green, blue: entry 9 takes bytes 27, 28 and 29.
        EXPECT_EQ(palette[c.index * 3], c.red) << "entry " << c.index;
        EXPECT_EQ(palette[c.index * 3 + 1], c.green) << "entry " << c.index;
        EXPECT_EQ(palette[c.index * 3 + 2], c.blue) << "entry " << c.index;
    }
    // Colour 1 becomes (0, 0, 170) at 8 bits a channel.
    EXPECT_EQ(expand_channel_to_8_bits(42), 170);
    // Full scale must reach full scale. Multiplying by 4 would stop at 252, and would turn 42 into
    // 168 instead of 170.
    EXPECT_EQ(expand_channel_to_8_bits(63), 255);
    EXPECT_EQ(expand_channel_to_8_bits(21), 85);
}

TEST(Drawing, PointsOffTheScreenAreLeftOut) {
    struct point_case {
        int x, y;
        bool visible;
    };
    // The rows just past an edge matter most. Without a check on x, (320, 0) would have offset 320
    // and light (0, 1); (0, 200) would have offset 64000, one past the last pixel.
    const point_case cases[] = {
        {0, 0, true},    {319, 199, true}, {160, 100, true}, {-1, 0, false},     {320, 0, false},
        {0, -10, false}, {0, 209, false},  {0, 200, false},  {-32768, 5, false}, {5, 32767, false},
    };
    for (const auto& c : cases) {
        fresh_screen();
        plot_point(c16(c.x), c16(c.y), 1);
        // An empty set demands that nothing at all is lit, so a point that wraps round to another
        // place fails too.
        const pixel_set expected = c.visible ? pixel_set{{c.x, c.y}} : pixel_set{};
        EXPECT_EQ(lit_pixels(), expected) << "(" << c.x << ", " << c.y << ")";
    }
    // The colour given is stored, overwriting what was there.
    fresh_screen();
    plot_point(3, 4, 200);
    plot_point(3, 4, 9);
    // Reads the byte at 4 * 320 + 3 = 1283, because a set of positions cannot tell colour 9 from
    // colour 200.
    EXPECT_EQ(screen_pixels()[4 * screen_width + 3], 9);
}

// Serves lines, where the two points are the ends, and boxes, where they are opposite corners. The
// expected set is a function, so it is built only when its case is checked.
struct shape_case {
    const char* name;
    int x1, y1, x2, y2;
    std::function<pixel_set()> expected;
};

TEST(Drawing, LinesSetTheirOnScreenPixels) {
    // Both ends belong to a line, and their order makes no difference. The diagonal from (160,
    // 100) to (61, 1) takes 99 steps and so has 100 pixels; the one from (5, 5) to (-5, -5) has
    // 11, of which the 6 from (0, 0) to (5, 5) are on the screen. The row from -32768 to 32767
    // spans 65535, more than a signed 16-bit difference can hold.
    const shape_case cases[] = {
        {"vertical through the bottom edge", 60, 0, 60, 200, [] { return column(60, 0, 199); }},
        {"vertical, ends reversed", 60, 150, 60, 20, [] { return column(60, 20, 150); }},
        {"horizontal, ends reversed", 200, 7, 100, 7, [] { return row(7, 100, 200); }},
        {"coinciding ends", 10, 20, 10, 20,
         [] {
             return pixel_set{{10, 20}};
         }},
        {"horizontal across the left edge", -5, 10, 5, 10, [] { return row(10, 0, 5); }},
        {"horizontal across both edges", -32768, 50, 32767, 50, [] { return row(50, 0, 319); }},
        {"vertical across both edges", 0, -300, 0, 300, [] { return column(0, 0, 199); }},
        {"row below the screen", 0, 200, 319, 200, [] { return pixel_set{}; }},
        {"row above the screen", 0, -1, 319, -1, [] { return pixel_set{}; }},
        {"column right of the screen", 320, 0, 320, 199, [] { return pixel_set{}; }},
        {"diagonal up-left from the centre", 160, 100, 61, 1,
         [] { return diagonal(61, 1, 1, 1, 100); }},
        {"diagonal down-right", 160, 100, 259, 199, [] { return diagonal(160, 100, 1, 1, 100); }},
        {"diagonal up-right", 160, 100, 170, 90, [] { return diagonal(160, 100, 1, -1, 11); }},
        {"diagonal down-left", 160, 100, 150, 110, [] { return diagonal(160, 100, -1, 1, 11); }},
        {"diagonal across the top-left corner", 5, 5, -5, -5,
         [] { return diagonal(0, 0, 1, 1, 6); }},
        {"diagonal across the bottom edge", 59, 195, 49, 205,
         [] { return diagonal(59, 195, -1, 1, 5); }},
        {"diagonal wholly beyond the left edge", -10, 5, -2, 13, [] { return pixel_set{}; }},
        {"diagonal wholly beyond the bottom edge", 10, 200, 20, 210, [] { return pixel_set{}; }},
    };
    for (const auto& c : cases) {
        fresh_screen();
        draw_line(c16(c.x1), c16(c.y1), c16(c.x2), c16(c.y2), 1);
        EXPECT_EQ(lit_pixels(), c.expected()) << c.name;
    }
}

TEST(Drawing, BoxesAreFourClippedEdges) {
    // Edges are clipped one by one; the box is not shrunk to fit. With its bottom at row 200 a box
    // loses that edge while its sides still run down to row 199, and the box from (-1, -1) to
    // (320, 200) lights nothing, where a shrunken one would frame the screen.
    const shape_case cases[] = {
        {"bottom edge below the screen", 60, 0, 260, 200,
         [] {
             return unite({row(0, 60, 260), column(60, 0, 199), column(260, 0, 199)});
         }},
        {"corners reversed", 260, 200, 60, 0,
         [] {
             return unite({row(0, 60, 260), column(60, 0, 199), column(260, 0, 199)});
         }},
        {"both horizontal edges off the screen", 59, -1, 260, 200,
         [] {
             return unite({column(59, 0, 199), column(260, 0, 199)});
         }},
        {"inside", 150, 90, 170, 110,
         [] {
             return unite({row(90, 150, 170), row(110, 150, 170), column(150, 90, 110),
                           column(170, 90, 110)});
         }},
        {"one pixel", 160, 100, 160, 100,
         [] {
             return pixel_set{{160, 100}};
         }},
        {"2 x 2", 159, 99, 160, 100,
         [] {
             return pixel_set{{159, 99}, {160, 99}, {159, 100}, {160, 100}};
         }},
        {"wholly off the screen", 400, 10, 500, 20, [] { return pixel_set{}; }},
        {"surrounding the screen", -1, -1, 320, 200, [] { return pixel_set{}; }},
    };
    for (const auto& c : cases) {
        fresh_screen();
        draw_box(c16(c.x1), c16(c.y1), c16(c.x2), c16(c.y2), 1);
        EXPECT_EQ(lit_pixels(), c.expected()) << c.name;
    }
}

}  // namespace
