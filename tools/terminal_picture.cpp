/*
 * Turns a screen image into terminal text in stages: a geometry is fitted to the terminal, the
 * pixels are reduced to one colour per half cell, and escape sequences are written for the cells
 * that changed. The status line's text is made separately from the same geometry. A picture is a
 * bare vector without its dimensions, so it must be drawn with the geometry it was made for, and a
 * previous picture must have that geometry too.
 */
#include "tools/terminal_picture.h"

#include <algorithm>
#include <cmath>

#include "platform/host/screen_file.h"

namespace {

const char* const upper_half_block = "\xe2\x96\x80";  // U+2580

// Cursor positions count from 1 in the terminal but from 0 here, so row 0, column 0 is written as
// 1;1.
void append_cursor_to(std::string& text, int row, int column) {
    text += "\x1b[";
    text += std::to_string(row + 1);
    text += ';';
    text += std::to_string(column + 1);
    text += 'H';
}

std::size_t place_of(const picture_geometry& fit, int half_row, int column) {
    return static_cast<std::size_t>(half_row) * static_cast<std::size_t>(fit.width_cells) +
           static_cast<std::size_t>(column);
}

}  // namespace

// ---- where the picture goes ----------------------------------------------------

picture_geometry fit_picture(int columns, int rows, double cell_height_per_width) {
    picture_geometry fit;
    fit.columns = columns;
    fit.rows = rows;
    if (columns <= 0 || rows <= 0) {
        return fit;
    }
    fit.has_status_line = rows >= least_rows_for_status_line;
    const int picture_rows = fit.has_status_line ? rows - 1 : rows;
    // A cell's width is the unit, so this is the height of one half cell. The 1e-9 added below
    // keeps a product that should be whole from being floored to one less.
    const double half_height_per_width = cell_height_per_width / 2;
    // width : height = 4 : 3, with the height in half cells of that shape.
    const double widest = std::floor(2.0 * picture_rows * half_height_per_width * 4.0 / 3.0 + 1e-9);
    // With 80 columns, 25 rows and cells twice as tall as wide, 24 rows are left, widest is 48 * 4
    // / 3 = 64, the height comes to 48 half cells, and the picture starts at column 8, row 0.
    fit.width_cells = std::max(1, std::min(columns, static_cast<int>(widest)));
    const double height = std::round(fit.width_cells * 3.0 / (4.0 * half_height_per_width));
    // A very narrow picture can round to no height at all: width 1 with half cells 2 high gives
    // 0.375, so one half cell is kept.
    fit.height_halves = std::clamp(static_cast<int>(height), 1, 2 * picture_rows);
    fit.left_column = (columns - fit.width_cells) / 2;
    fit.top_row = (picture_rows - fit.height_rows()) / 2;
    return fit;
}

double cell_height_per_width_of(int columns, int rows, int width_px, int height_px) {
    if (columns <= 0 || rows <= 0 || width_px <= 0 || height_px <= 0) {
        return usual_cell_height_per_width;
    }
    const double shape =
        (static_cast<double>(height_px) / rows) / (static_cast<double>(width_px) / columns);
    // 80 x 24 cells in 640 x 384 pixels are 8 wide and 16 high, a shape of 2.0. A ratio outside 1
    // to 4 is replaced by the usual one.
    return shape >= 1.0 && shape <= 4.0 ? shape : usual_cell_height_per_width;
}

// ---- the picture -------------------------------------------------------------

std::vector<pixel_span> pixel_spans(int pixels, int picture_cells) {
    std::vector<pixel_span> result(static_cast<std::size_t>(picture_cells), pixel_span{0, 0});
    std::vector<bool> started(result.size(), false);
    for (int pixel = 0; pixel < pixels; ++pixel) {
        // Scales the pixel's centre, pixel + 1/2, in whole numbers by doubling both sides. With
        // 320 pixels in 64 cells, pixel 4 gives 576 / 640 = 0 and pixel 5 gives 704 / 640 = 1. The
        // owner never falls as pixel rises, so each span is unbroken.
        const auto owner = static_cast<std::size_t>((2 * pixel + 1) * picture_cells / (2 * pixels));
        if (!started[owner]) {
            started[owner] = true;
            result[owner].first = pixel;
        }
        result[owner].end = pixel + 1;
    }
    for (std::size_t place = 0; place < result.size(); ++place) {
        if (!started[place]) {
            // With 4 pixels over 8 cells, pixel 0 is owned by cell 1; cell 0 has no owner's pixel
            // and takes 1 * 4 / 16 = 0, the same one.
            const int under_centre =
                (2 * static_cast<int>(place) + 1) * pixels / (2 * picture_cells);
            result[place] = {under_centre, under_centre + 1};
        }
    }
    return result;
}

void index_vote::add(std::uint8_t index) {
    if (index == 0) {
        return;
    }
    // Only the first vote lists the index, so voted_ holds it once however many votes follow.
    if (votes_[index]++ == 0) {
        voted_.push_back(index);
    }
}

// Visits and clears just the indices that got votes, not the whole table. Without votes it returns
// 0, so a half cell of background pixels alone shows index 0.
std::uint8_t index_vote::take_winner() {
    std::uint8_t winner = 0;
    int most = 0;
    for (const std::uint8_t index : voted_) {
        if (votes_[index] > most || (votes_[index] == most && index < winner)) {
            most = votes_[index];
            winner = index;
        }
        votes_[index] = 0;
    }
    voted_.clear();
    return winner;
}

std::vector<rgb_colour> picture_of(const std::uint8_t* image, const picture_geometry& fit) {
    std::vector<rgb_colour> picture(static_cast<std::size_t>(fit.width_cells) *
                                    static_cast<std::size_t>(fit.height_halves));
    // The null test has to come first, since the mode is read through image. The colours start at
    // zero, so this return gives a black picture of full size.
    if (image == nullptr || read_u32_le(image + screen_file_mode_offset) != graphics_video_mode) {
        return picture;
    }
    const std::uint8_t* pixels = image + screen_file_pixels_offset;
    const std::uint8_t* palette = image + screen_file_palette_offset;
    const std::vector<pixel_span> columns = pixel_spans(screen_width, fit.width_cells);
    const std::vector<pixel_span> rows = pixel_spans(screen_height, fit.height_halves);
    // One vote serves all half cells in turn, because take_winner leaves it empty for the next.
    index_vote vote;
    std::size_t place = 0;
    for (const pixel_span& row : rows) {
        for (const pixel_span& column : columns) {
            for (int y = row.first; y < row.end; ++y) {
                for (int x = column.first; x < column.end; ++x) {
                    vote.add(pixels[y * screen_width + x]);
                }
            }
            const std::uint8_t* entry = palette + 3 * vote.take_winner();
            // Only the low six bits of a stored channel count, which keeps the value expanded
            // within 0..63.
            picture[place++] = {expand_channel_to_8_bits(entry[0] & 63),
                                expand_channel_to_8_bits(entry[1] & 63),
                                expand_channel_to_8_bits(entry[2] & 63)};
        }
    }
    return picture;
}

// ---- the text that draws it -----------------------------------------------------

std::string frame_writer::draw(const picture_geometry& fit, const std::vector<rgb_colour>& picture,
                               const std::vector<rgb_colour>* previous) {
    // The remembered colours are dropped along with the reset sequence; if they were kept, a
    // colour the terminal has just lost would be taken as still set.
    text_.clear();
    foreground_.reset();
    background_.reset();
    text_ += "\x1b[0m";
    for (int row = 0; row < fit.height_rows(); ++row) {
        bool in_place = false;  // the cursor is where the next cell goes
        for (int column = 0; column < fit.width_cells; ++column) {
            const auto upper = place_of(fit, 2 * row, column);
            const bool has_lower = 2 * row + 1 < fit.height_halves;
            // In an odd last row lower stands for upper again, so the comparison with previous
            // never reads past the picture's end.
            const auto lower = has_lower ? place_of(fit, 2 * row + 1, column) : upper;
            if (previous != nullptr && (*previous)[upper] == picture[upper] &&
                (*previous)[lower] == picture[lower]) {
                // The cursor does not move over a skipped cell, so the next cell drawn must place
                // it anew.
                in_place = false;
                continue;
            }
            if (!in_place) {
                append_cursor_to(text_, fit.top_row + row, fit.left_column + column);
                in_place = true;
            }
            // Without the has_lower test the odd last row would always look like two equal halves
            // and be filled with a space in the picture's colour.
            if (has_lower && picture[upper] == picture[lower]) {
                set_background(picture[upper]);
                text_ += ' ';
            } else {
                set_foreground(picture[upper]);
                set_background(has_lower ? std::optional(picture[lower]) : std::nullopt);
                text_ += upper_half_block;
            }
        }
    }
    text_ += "\x1b[0m";
    return text_;
}

void frame_writer::set_foreground(const rgb_colour& wanted) {
    // An empty foreground_ differs from any colour, so the first one after a reset is always
    // written.
    if (foreground_ != wanted) {
        append_colour_sequence(38, wanted);
        foreground_ = wanted;
    }
}

void frame_writer::set_background(const std::optional<rgb_colour>& wanted) {
    if (background_ != wanted) {
        if (wanted) {
            append_colour_sequence(48, *wanted);
        } else {
            text_ += "\x1b[49m";
        }
        background_ = wanted;
    }
}

// 24-bit colour, or the nearest of the 256-colour palette.
void frame_writer::append_colour_sequence(int which, const rgb_colour& wanted) {
    // Pure red as foreground ends up as 38;2;255;0;0 in 24-bit colour and as 38;5;196 in the
    // palette.
    text_ += "\x1b[";
    text_ += std::to_string(which);
    if (colours_ == terminal_colours::palette_256) {
        text_ += ";5;";
        text_ += std::to_string(nearest_palette_256_index(wanted.red, wanted.green, wanted.blue));
    } else {
        text_ += ";2;";
        text_ += std::to_string(wanted.red);
        text_ += ';';
        text_ += std::to_string(wanted.green);
        text_ += ';';
        text_ += std::to_string(wanted.blue);
    }
    text_ += 'm';
}

std::string status_line(const picture_geometry& fit, const std::string& path,
                        const std::string& unusable_reason) {
    std::string line = "SHAPEGEN screen: ";
    for (const char byte : path) {
        // Taken as unsigned, since bytes of 0x80 and above could be negative as char and pass for
        // control characters.
        const auto code = static_cast<unsigned char>(byte);
        line += code < 0x20 || code == 0x7f ? '?' : byte;
    }
    if (unusable_reason.empty()) {
        line += " (q or Escape quits)";
    } else {
        line += " (unusable: ";
        line += unusable_reason;
        line += ')';
    }
    // Cut at a character's start, counting the bytes that begin one.
    int characters = 0;
    for (std::size_t at = 0; at < line.size(); ++at) {
        // UTF-8 continuation bytes have 10 as their top bits and are not counted. With 2 columns,
        // a, é, b is cut at b, byte 3, so é stays whole.
        if ((static_cast<unsigned char>(line[at]) & 0xC0) != 0x80 && ++characters > fit.columns) {
            line.resize(at);
            break;
        }
    }
    std::string text = "\x1b[0m";
    append_cursor_to(text, fit.rows - 1, 0);
    // Clears the row first, so that a shorter line leaves nothing of a longer one behind it.
    text += "\x1b[2K";
    text += line;
    return text;
}
