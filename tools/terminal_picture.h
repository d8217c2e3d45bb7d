// The terminal view's picture, without the terminal: where it goes in a
// terminal of a given size, what each half cell shows of a screen image, and
// the text that draws it and the status line. Values and functions only; the
// view (terminal_view.cpp) owns the terminal and writes this text to it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/display.h"
#include "tools/terminal_colours.h"

// ---- where the picture goes ----------------------------------------------------

// The picture in the terminal, in character cells and half cells (a cell is
// two half cells, one above the other), and the status line under it.
struct picture_geometry {
    int columns = 0;  // the terminal's size
    int rows = 0;
    int left_column = 0;  // the picture's top left cell, from 0
    int top_row = 0;
    int width_cells = 0;    // one half cell per cell column
    int height_halves = 0;  // half cells from top to bottom
    bool has_status_line = false;

    int height_rows() const { return (height_halves + 1) / 2; }
    bool operator==(const picture_geometry&) const = default;
};

// A character cell is about twice as tall as it is wide; a terminal that
// gives its size in pixels says exactly.
inline constexpr double usual_cell_height_per_width = 2.0;

// A terminal this low keeps every row for the picture.
inline constexpr int least_rows_for_status_line = 3;

// The 320 x 200 screen as a 4:3 monitor shows it: the largest such picture
// that fits above the status line, centred.
picture_geometry fit_picture(int columns, int rows, double cell_height_per_width);

// The shape of the terminal's cells from its size in cells and in pixels,
// when the pixels make sense (as the terminal gives them: 0 when it does not
// say); otherwise the usual shape.
double cell_height_per_width_of(int columns, int rows, int width_px, int height_px);

// ---- the picture -------------------------------------------------------------

// A 24-bit colour.
struct rgb_colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const rgb_colour&) const = default;
};

// The screen pixels that each picture column (or row) shows: those whose
// centres fall in it. When the picture is larger than the screen, a column
// that no centre falls in shows the pixel under its own centre.
struct pixel_span {
    int first = 0;
    int end = 0;  // one past the last
    bool operator==(const pixel_span&) const = default;
};

std::vector<pixel_span> pixel_spans(int pixels, int picture_cells);

// What a half cell shows of the pixels under it: the palette index most of
// them have, where index 0, the background, counts only when no pixel has
// another. A figure's thin lines thus stay in the picture, in their colour,
// however small it is.
class index_vote {
public:
    void add(std::uint8_t index);
    // The winner (the lowest index of those with most votes), and a fresh vote.
    std::uint8_t take_winner();

private:
    std::array<int, palette_entry_count> votes_{};
    std::vector<std::uint8_t> voted_;
};

// The half cells' colours, row by row, from a whole screen file image (its
// 64800 bytes). Without an image, or in any mode but the 320 x 200 one, the
// picture is black.
std::vector<rgb_colour> picture_of(const std::uint8_t* image, const picture_geometry& fit);

// ---- the text that draws it -----------------------------------------------------

// The text that turns the picture into characters: each cell an upper half
// block in the upper half cell's colour on the lower one's (a space when both
// are the same; the terminal's own background under the last half row when
// the height is odd). Cells that are as they were in previous are left out;
// without previous every cell is drawn.
class frame_writer {
public:
    explicit frame_writer(terminal_colours colours) : colours_(colours) {}

    std::string draw(const picture_geometry& fit, const std::vector<rgb_colour>& picture,
                     const std::vector<rgb_colour>* previous);

private:
    void set_foreground(const rgb_colour& wanted);
    // Nothing: the terminal's own background.
    void set_background(const std::optional<rgb_colour>& wanted);
    void append_colour_sequence(int which, const rgb_colour& wanted);

    terminal_colours colours_;
    std::string text_;
    std::optional<rgb_colour> foreground_;
    // After the reset at the start: the terminal's own background.
    std::optional<rgb_colour> background_;
};

// The status line on the terminal's last row: the file's name, and what the
// keys do or why the file is not shown (unusable_reason, empty while it is
// shown). Control characters in the name are shown as '?', and the line is
// cut to the terminal's width.
std::string status_line(const picture_geometry& fit, const std::string& path,
                        const std::string& unusable_reason);
