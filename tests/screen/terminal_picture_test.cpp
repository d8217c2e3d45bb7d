// The terminal view's picture without a terminal: where it goes for a
// terminal's size, what each half cell shows of a screen image, and the exact
// text that draws it and the status line.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "support/screen_helpers.h"
#include "tools/terminal_picture.h"

namespace {

using namespace screen_test;

// Widths count columns, heights count half rows, two to a cell. For 80 x 24 the status line leaves
// 23 rows, or 46 halves; at a cell shape of 2.0 a half cell is square, so 46 * 4 / 3 gives 61
// columns, and (80 - 61) / 2 puts the left edge at 9.
TEST(TerminalPicture, FitsTheLargest4By3PictureAboveTheStatusLineCentred) {
    struct fit_case {
        const char* name;
        int columns, rows;
        double cell_height_per_width;
        picture_geometry fit;  // columns, rows, left, top, width, height, status line
    };
    // The shape changes the sums. At 3.0 a half cell is 1.5 column widths tall, so 80 columns need
    // 60 / 1.5 = 40 halves; these fill 20 of the 23 rows, and the top row is 1. At 1.0 a half cell
    // is 0.5 tall, so 30 columns need 22.5 / 0.5 = 45 halves. The picture starts on a whole row
    // even when its number of halves is odd.
    const fit_case cases[] = {
        {"80 x 24: 61 x 46 half cells", 80, 24, 2.0, {80, 24, 9, 0, 61, 46, true}},
        {"160 x 61: the whole screen, exactly", 160, 61, 2.0, {160, 61, 0, 0, 160, 120, true}},
        {"wide: the height decides", 160, 30, 2.0, {160, 30, 41, 0, 77, 58, true}},
        {"tall: the width decides, centred down", 50, 45, 2.0, {50, 45, 0, 12, 50, 38, true}},
        {"an odd number of half rows", 57, 24, 2.0, {57, 24, 0, 0, 57, 43, true}},
        {"larger than the screen both ways", 400, 140, 2.0, {400, 140, 15, 0, 370, 278, true}},
        {"three rows: the least with a status line", 10, 3, 2.0, {10, 3, 2, 0, 5, 4, true}},
        {"two rows: every row for the picture", 10, 2, 2.0, {10, 2, 2, 0, 5, 4, false}},
        {"one cell: one half cell", 1, 1, 2.0, {1, 1, 0, 0, 1, 1, false}},
        {"no columns: nothing", 0, 24, 2.0, {0, 24, 0, 0, 0, 0, false}},
        {"no rows: nothing", 80, 0, 2.0, {80, 0, 0, 0, 0, 0, false}},
        {"cells three times as tall as wide", 80, 24, 3.0, {80, 24, 0, 1, 80, 40, true}},
        {"square cells", 80, 24, 1.0, {80, 24, 25, 0, 30, 45, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const picture_geometry fit = fit_picture(c.columns, c.rows, c.cell_height_per_width);
        EXPECT_EQ(fit.columns, c.fit.columns);
        EXPECT_EQ(fit.rows, c.fit.rows);
        EXPECT_EQ(fit.left_column, c.fit.left_column);
        EXPECT_EQ(fit.top_row, c.fit.top_row);
        EXPECT_EQ(fit.width_cells, c.fit.width_cells);
        EXPECT_EQ(fit.height_halves, c.fit.height_halves);
        EXPECT_EQ(fit.has_status_line, c.fit.has_status_line);
    }
}

TEST(TerminalPicture, TheCellShapeFromTheTerminalsSizeInPixels) {
    struct shape_case {
        const char* name;
        int columns, rows, width_px, height_px;
        double cell_height_per_width;
    };
    // The shape is (height_px / rows) / (width_px / columns): 1200 / 40 = 30 over 800 / 100 = 8
    // gives 3.75. Both limits, 1.0 and 4.0, are themselves taken; beyond them, or with a size
    // missing, the answer is 2.0 and not the nearest limit.
    const shape_case cases[] = {
        {"8 x 16 pixel cells", 80, 24, 640, 384, 2.0},
        {"8 x 30 pixel cells", 100, 40, 800, 1200, 3.75},
        {"square cells, the squattest taken", 80, 24, 640, 192, 1.0},
        {"four times as tall, the tallest taken", 10, 10, 100, 400, 4.0},
        {"no size in pixels: the usual shape", 80, 24, 0, 0, 2.0},
        {"a width in pixels only", 80, 24, 640, 0, 2.0},
        {"wider than tall: the usual shape", 80, 24, 640, 96, 2.0},
        {"five times as tall: the usual shape", 80, 24, 640, 960, 2.0},
        {"no cells", 0, 0, 640, 384, 2.0},
    };
    for (const auto& c : cases) {
        // Comparing doubles exactly works because every expected ratio here has an exact binary
        // form.
        EXPECT_EQ(cell_height_per_width_of(c.columns, c.rows, c.width_px, c.height_px),
                  c.cell_height_per_width)
            << c.name;
    }
}

TEST(TerminalPicture, EachColumnShowsThePixelsWhoseCentresFallInIt) {
    struct spans_case {
        const char* name;
        int pixels, cells;
        std::vector<pixel_span> spans;
    };
    // Three pixels in two cells make cells 1.5 pixels wide. The centres are 0.5, 1.5 and 2.5, and
    // the one exactly on the border goes to the right cell, hence 1 and 2 pixels. With 5 cells for
    // 2 pixels the cell centres are 0.2, 0.6, 1.0, 1.4 and 1.8, so a cell without a pixel centre
    // borrows a pixel and spans may repeat.
    const spans_case cases[] = {
        {"one cell a pixel", 4, 4, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
        {"two pixels a cell", 4, 2, {{0, 2}, {2, 4}}},
        {"uneven: the centres decide", 3, 2, {{0, 1}, {1, 3}}},
        {"one cell for all", 5, 1, {{0, 5}}},
        {"more cells than pixels: the pixel under each centre",
         2,
         5,
         {{0, 1}, {0, 1}, {1, 2}, {1, 2}, {1, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pixel_spans(c.pixels, c.cells), c.spans);
    }
    // The screen's width in 61 columns, as in an 80 x 24 terminal: every
    // pixel in one column, in order.
    const std::vector<pixel_span> columns = pixel_spans(320, 61);
    ASSERT_EQ(columns.size(), 61U);
    // A column is 320 / 61, about 5.25 pixels wide, so the centres 0.5 to 4.5 fall in the first.
    // The last starts near 314.75, past the centre of pixel 314, and begins with pixel 315.
    EXPECT_EQ(columns.front(), (pixel_span{0, 5}));
    EXPECT_EQ(columns.back(), (pixel_span{315, 320}));
    // Each span starting where the one before ends, together with the first and last span above,
    // proves that no pixel is dropped or counted twice.
    for (std::size_t i = 1; i < columns.size(); ++i) {
        EXPECT_EQ(columns[i].first, columns[i - 1].end) << "column " << i;
    }
}

TEST(TerminalPicture, TheVoteTakesTheCommonestIndexAndTheBackgroundLast) {
    struct vote_case {
        const char* name;
        std::vector<std::uint8_t> indexes;
        std::uint8_t winner;
    };
    // Index 0 wins only when there is no other: a single 5 beats five zeros, which keeps thin
    // lines visible when the picture shrinks. Ties are listed with the higher index first, so a
    // vote that favoured the first to come would fail.
    const vote_case cases[] = {
        {"no pixels: the background", {}, 0},
        {"only the background", {0, 0, 0}, 0},
        {"one pixel of a colour among the background", {0, 0, 0, 0, 5, 0}, 5},
        {"a majority", {3, 3, 7}, 3},
        {"a majority of the higher index", {7, 3, 7}, 7},
        {"a tie: the lower index", {9, 4}, 4},
        {"a tie of two among three", {200, 9, 9, 4, 4}, 4},
        {"the highest index", {255, 255, 1}, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        index_vote vote;
        for (const std::uint8_t index : c.indexes) vote.add(index);
        EXPECT_EQ(vote.take_winner(), c.winner);
        // Taking the winner must also clear the counts, so that one vote object can serve one half
        // cell after another. Counts left behind would leak into the next half cell.
        EXPECT_EQ(vote.take_winner(), 0) << "a fresh vote after the winner";
    }
}

// A screen image in the given mode whose palette entries are set and whose
// pixels are drawn by the given function of x and y.
template <typename Pixel>
std::string image_of(std::uint32_t mode, const std::vector<std::array<int, 4>>& entries,
                     Pixel pixel) {
    // 320 x 200 pixels of one byte each, row after row, which is the order the index y * 320 + x
    // below relies on.
    std::string pixels(64000, '\0');
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            pixels[static_cast<std::size_t>(y * 320 + x)] = static_cast<char>(pixel(x, y));
        }
    }
    std::string image = screen_image(mode, pixels);
    // The colours are patched into the finished image, three bytes an entry from palette_offset.
    // Entries not listed keep what screen_image gave them, so a test should set every index that
    // it draws.
    for (const auto& [index, red, green, blue] : entries) {
        const std::size_t at = palette_offset + 3 * static_cast<std::size_t>(index);
        image[at] = static_cast<char>(red);
        image[at + 1] = static_cast<char>(green);
        image[at + 2] = static_cast<char>(blue);
    }
    return image;
}

TEST(TerminalPicture, EachHalfCellShowsTheVotedColourOfTheFilesPalette) {
    // Four quadrants, one index each, in a picture of 2 x 2 half cells.
    const auto quadrants = [](int x, int y) {
        // Index 1 is upper left, 2 lower left, 3 upper right and 0 lower right. The expected
        // pictures run row by row, so the colours come in the order 1, 3, 2, 0.
        return x < 160 ? (y < 100 ? 1 : 2) : (y < 100 ? 3 : 0);
    };
    // Channels hold 6 bits and scale by 255 / 63: 32 becomes 129.5, rounded to 130, and 5 becomes
    // 20. Entry 3 has higher bits set on purpose: 0x7f counts as 63, 0xc0 as 0 and 0x41 as 1,
    // which gives 255, 0 and 4.
    const std::vector<std::array<int, 4>> entries = {
        {0, 0, 0, 0}, {1, 63, 32, 5}, {2, 0, 63, 0}, {3, 0x7f, 0xc0, 0x41}};
    const rgb_colour black{0, 0, 0};
    struct picture_case {
        const char* name;
        std::optional<std::string> image;  // nothing: none
        std::vector<rgb_colour> picture;
    };
    // Each half cell covers 160 x 100 pixels. The line at x = 200 has only 100 of the 16000 in a
    // right half cell, yet wins since the rest is background. In the stripes index 1 has about a
    // third of the pixels and loses to 2 everywhere.
    const picture_case cases[] = {
        {"quadrants, each 0..63 channel rounded to 8 bits, the top bits left out",
         image_of(19, entries, quadrants),
         {{255, 130, 20}, {255, 0, 4}, {0, 255, 0}, black}},
        {"a one-pixel line stays in the picture, in its colour",
         image_of(19, entries, [](int x, int) { return x == 200 ? 2 : 0; }),
         {black, {0, 255, 0}, black, {0, 255, 0}}},
        {"the commonest colour of each half cell",
         image_of(19, entries, [](int x, int) { return x % 3 == 0 ? 1 : 2; }),
         {{0, 255, 0}, {0, 255, 0}, {0, 255, 0}, {0, 255, 0}}},
        {"a text screen with pixels: black",
         image_of(3, entries, quadrants),
         {black, black, black, black}},
        {"no image: black", std::nullopt, {black, black, black, black}},
    };
    // Only the size in half cells is set: the picture doesn't depend on where in the terminal it
    // goes.
    picture_geometry fit;
    fit.width_cells = 2;
    fit.height_halves = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null pointer stands for no image. Otherwise the pointer leads into the string held by
        // the case, which outlives the call.
        const auto* image =
            c.image ? reinterpret_cast<const std::uint8_t*>(c.image->data()) : nullptr;
        EXPECT_EQ(picture_of(image, fit), c.picture);
    }
}

// A cell shows two half rows: an upper half block with the upper colour as foreground and the
// lower as background, or a plain space when both are equal. Geometry counts from 0 and the escape
// sequences from 1, so row 1, column 3 is written as 2;4.
TEST(TerminalPicture, TheFrameWriterWritesOnlyTheCellsThatChanged) {
    const rgb_colour red{255, 0, 0}, blue{0, 0, 255}, green{0, 255, 0}, dark{1, 2, 3},
        bluish{0, 0, 254};
    // Two columns and three half rows at row 1, column 3: the last half row
    // over the terminal's own background.
    picture_geometry small;
    small.columns = 10;
    small.rows = 5;
    small.left_column = 3;
    small.top_row = 1;
    small.width_cells = 2;
    small.height_halves = 3;
    // Row by row, two to a half row: red over red is the space, blue over green the block. The
    // last half row, dark, has nothing below it, so its cells take the terminal's own background,
    // code 49.
    const std::vector<rgb_colour> picture = {red, blue, red, green, dark, dark};
    // The second entry is the upper half of the second cell, so that cell is drawn whole, its
    // unchanged green lower half included: the terminal can't replace half a character.
    const std::vector<rgb_colour> one_changed = {red, bluish, red, green, dark, dark};
    // One row of three cells, black; before, the outer two were not.
    picture_geometry row = small;
    row.width_cells = 3;
    row.height_halves = 2;
    const rgb_colour black{0, 0, 0};
    const std::vector<rgb_colour> black_row(6, black);
    // The middle cell is black before and after. Skipping it leaves the cursor behind, so the
    // third cell needs a move of its own, while the background colour, still in force, isn't sent
    // again.
    const std::vector<rgb_colour> outer_red = {red, black, red, red, black, red};
    struct frame_case {
        const char* name;
        terminal_colours colours;
        const picture_geometry& fit;
        const std::vector<rgb_colour>& picture;
        const std::vector<rgb_colour>* previous;
        std::string text;
    };
    // A null previous picture means that nothing is known of what is on the screen, so every cell
    // is written. Neighbouring cells need no move, as writing one advances the cursor. A frame
    // without changes still has the colour reset at both ends.
    const frame_case cases[] = {
        {"every cell, in 24-bit colour", terminal_colours::truecolor, small, picture, nullptr,
         "\x1b[0m"
         "\x1b[2;4H\x1b[48;2;255;0;0m \x1b[38;2;0;0;255m\x1b[48;2;0;255;0m\xe2\x96\x80"
         "\x1b[3;4H\x1b[38;2;1;2;3m\x1b[49m\xe2\x96\x80\xe2\x96\x80"
         "\x1b[0m"},
        {"every cell, in the 256-colour palette", terminal_colours::palette_256, small, picture,
         nullptr,
         "\x1b[0m"
         "\x1b[2;4H\x1b[48;5;196m \x1b[38;5;21m\x1b[48;5;46m\xe2\x96\x80"
         "\x1b[3;4H\x1b[38;5;16m\x1b[49m\xe2\x96\x80\xe2\x96\x80"
         "\x1b[0m"},
        {"one upper half changed: that cell only", terminal_colours::truecolor, small, one_changed,
         &picture, "\x1b[0m\x1b[2;5H\x1b[38;2;0;0;254m\x1b[48;2;0;255;0m\xe2\x96\x80\x1b[0m"},
        {"nothing changed: no cell", terminal_colours::truecolor, small, picture, &picture,
         "\x1b[0m\x1b[0m"},
        {"two cells with one between: the cursor moved to each, the colour kept",
         terminal_colours::truecolor, row, black_row, &outer_red,
         "\x1b[0m\x1b[2;4H\x1b[48;2;0;0;0m \x1b[2;6H \x1b[0m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One writer draws the frame twice. The reset at the start puts the terminal back to its
        // default colours, so a writer that remembered the last frame's colours would leave out
        // codes that are needed again.
        frame_writer writer(c.colours);
        EXPECT_EQ(writer.draw(c.fit, c.picture, c.previous), c.text);
        EXPECT_EQ(writer.draw(c.fit, c.picture, c.previous), c.text)
            << "the same again: nothing carried over from the last frame";
    }
}

TEST(TerminalPicture, TheStatusLineIsCutToTheTerminalsWidth) {
    struct status_case {
        const char* name;
        int columns;
        std::string path;
        std::string unusable_reason;
        std::string line;  // after the move to the last row and the erase
    };
    // The fixed start takes 17 columns, the name 6 and the hint with its space 20, which makes 43.
    // Width counts characters and not bytes: at 18 columns one character of the name fits, two
    // bytes long or not, and none is ever split. Each control character becomes one question mark,
    // so a file name can't send the terminal a command; the "[2J" left over is plain text.
    const status_case cases[] = {
        {"the keys", 80, "screen", "", "SHAPEGEN screen: screen (q or Escape quits)"},
        {"why the file is not shown", 80, "screen", "is no longer 64800 bytes",
         "SHAPEGEN screen: screen (unusable: is no longer 64800 bytes)"},
        {"exactly as wide as the terminal", 43, "screen", "",
         "SHAPEGEN screen: screen (q or Escape quits)"},
        {"one column less: cut", 42, "screen", "", "SHAPEGEN screen: screen (q or Escape quits"},
        {"a narrow terminal", 20, "screen", "", "SHAPEGEN screen: scr"},
        {"control characters in the name", 80, "a\tb\x7f\x1b[2J", "",
         "SHAPEGEN screen: a?b??[2J (q or Escape quits)"},
        {"cut after a character of two bytes", 18, "\xc3\xbcn", "", "SHAPEGEN screen: \xc3\xbc"},
        {"cut before a character of three bytes", 18, "n\xe2\x96\x80", "", "SHAPEGEN screen: n"},
        {"a character of three bytes that fits", 19, "n\xe2\x96\x80", "",
         "SHAPEGEN screen: n\xe2\x96\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const picture_geometry fit = fit_picture(c.columns, 24, usual_cell_height_per_width);
        // The order matters: the colour reset comes before the erase, since many terminals erase
        // with the current background. Row 24 is the last of the 24 given to fit_picture, and
        // erasing the whole line removes the rest of a longer text shown before.
        std::string text = "\x1b[0m\x1b[24;1H\x1b[2K";
        text += c.line;
        EXPECT_EQ(status_line(fit, c.path, c.unusable_reason), text);
    }
}

}  // namespace
