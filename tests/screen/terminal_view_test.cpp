// The terminal view, shapegen-screen show --terminal, in a pane of a private
// tmux server: what the pane shows, cell by cell with its colours, as the
// view's picture of the screen file (tools/terminal_picture.h, tested on its
// own) should be drawn; the pane's changes of size; the keys and signals that
// end the view, and the terminal as it was after it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/screen_file.h"
#include "support/process.h"
#include "support/screen_helpers.h"
#include "tools/terminal_picture.h"

namespace {

using namespace screen_test;
using colour = std::array<int, 3>;  // red, green, blue, each 0..255

const colour black = {0, 0, 0};

std::filesystem::path tmux_program() { return find_program("tmux"); }

// ---- what the pane shows -------------------------------------------------------

// One character cell of the pane; a colour left out is the terminal's own.
struct pane_cell {
    std::string text;
    std::optional<colour> foreground;
    std::optional<colour> background;
};
using pane_rows = std::vector<std::vector<pane_cell>>;

// A colour that the terminal's 8 or 16 colours name, which users may change:
// none of the view's.
const colour not_fixed = {-1, -1, -1};

// The fixed colours of the 256-colour palette: index 16 + 36 r + 6 g + b is
// the cube's (levels 0, 95, 135, 175, 215, 255), 232 + n the grey 8 + 10 n.
colour palette_256_colour(int index) {
    if (index < 16 || index > 255) return not_fixed;
    if (index >= 232)
        return {8 + 10 * (index - 232), 8 + 10 * (index - 232), 8 + 10 * (index - 232)};
    const int levels[6] = {0, 95, 135, 175, 215, 255};
    const int place = index - 16;
    return {levels[place / 36], levels[place / 6 % 6], levels[place % 6]};
}

void apply_graphic_rendition(const std::string& parameters, std::optional<colour>& foreground,
                             std::optional<colour>& background) {
    std::vector<int> numbers;
    std::stringstream parts(parameters);
    std::string part;
    while (std::getline(parts, part, ';')) numbers.push_back(part.empty() ? 0 : std::stoi(part));
    if (numbers.empty()) numbers.push_back(0);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const int n = numbers[i];
        if (n == 0) {
            foreground.reset();
            background.reset();
        } else if (n == 38 || n == 48) {
            auto& target = n == 38 ? foreground : background;
            if (i + 4 < numbers.size() && numbers[i + 1] == 2) {
                target = colour{numbers[i + 2], numbers[i + 3], numbers[i + 4]};
                i += 4;
            } else if (i + 2 < numbers.size() && numbers[i + 1] == 5) {
                target = palette_256_colour(numbers[i + 2]);
                i += 2;
            }
        } else if (n == 39) {
            foreground.reset();
        } else if (n == 49) {
            background.reset();
        } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
            foreground = not_fixed;
        } else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) {
            background = not_fixed;
        }
    }
}

// The cells of capture-pane -e output; the colours carry from line to line.
pane_rows cells_of(const std::string& capture) {
    pane_rows rows(1);
    std::optional<colour> foreground;
    std::optional<colour> background;
    for (std::size_t at = 0; at < capture.size();) {
        const auto byte = static_cast<unsigned char>(capture[at]);
        if (byte == '\n') {
            rows.emplace_back();
            ++at;
        } else if (byte == 0x1b && at + 1 < capture.size() && capture[at + 1] == '[') {
            std::size_t end = at + 2;
            while (end < capture.size() && !(capture[end] >= '@' && capture[end] <= '~')) ++end;
            if (end < capture.size() && capture[end] == 'm') {
                apply_graphic_rendition(capture.substr(at + 2, end - at - 2), foreground,
                                        background);
            }
            at = end + 1;
        } else {
            const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
            rows.back().push_back({capture.substr(at, length), foreground, background});
            at += length;
        }
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

const std::string upper_half_block = "\u2580";

// A cell that shows some of the picture: a half block or a coloured space.
bool in_picture(const pane_cell& cell) {
    return cell.background.has_value() || (cell.text == upper_half_block && cell.foreground);
}

// The picture in the pane: the box of cells that show it, two half cells each.
struct shown_picture {
    int left = 0;  // cells
    int top = 0;
    int width = 0;
    int height_halves = 0;
    std::vector<colour> halves;  // row by row
    std::string problem;         // why the pane shows no picture
};

// The cell at row y, column x, or nothing past the end of its row.
const pane_cell* cell_at(const pane_rows& rows, int y, int x) {
    const auto& row = rows[static_cast<std::size_t>(y)];
    return x < static_cast<int>(row.size()) ? &row[static_cast<std::size_t>(x)] : nullptr;
}

shown_picture picture_in(const pane_rows& rows) {
    shown_picture picture;
    int left = -1, right = -1, top = -1, bottom = -1;
    for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
        for (int x = 0; const pane_cell* cell = cell_at(rows, y, x); ++x) {
            if (!in_picture(*cell)) continue;
            left = left < 0 ? x : std::min(left, x);
            right = std::max(right, x);
            top = top < 0 ? y : top;
            bottom = y;
        }
    }
    if (left < 0) {
        picture.problem = "no picture";
        return picture;
    }
    picture.left = left;
    picture.top = top;
    picture.width = right - left + 1;
    const bool odd = !cell_at(rows, bottom, left)->background.has_value();
    picture.height_halves = 2 * (bottom - top + 1) - (odd ? 1 : 0);
    picture.halves.assign(static_cast<std::size_t>(picture.width * picture.height_halves), black);
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const pane_cell* cell = cell_at(rows, y, x);
            if (cell == nullptr || !in_picture(*cell)) {
                picture.problem = "a hole in the picture at row " + std::to_string(y) +
                                  ", column " + std::to_string(x);
                return picture;
            }
            const int half = 2 * (y - top);
            const auto place = [&](int h) {
                return static_cast<std::size_t>(h * picture.width + (x - left));
            };
            const bool block = cell->text == upper_half_block;
            if (block && !cell->foreground) {
                picture.problem = "a half block without a colour";
                return picture;
            }
            picture.halves[place(half)] = block ? *cell->foreground : *cell->background;
            if (half + 1 < picture.height_halves) {
                if (!cell->background) {
                    picture.problem = "a lower half without a colour at row " + std::to_string(y);
                    return picture;
                }
                picture.halves[place(half + 1)] = *cell->background;
            }
        }
    }
    return picture;
}

std::string text_of(const std::vector<pane_cell>& row) {
    std::string text;
    for (const auto& cell : row) text += cell.text;
    return text;
}

std::string described(const colour& c) {
    std::string text = "(";
    text += std::to_string(c[0]);
    text += ", ";
    text += std::to_string(c[1]);
    text += ", ";
    text += std::to_string(c[2]);
    text += ')';
    return text;
}

// ---- what it should show ---------------------------------------------------------

// A colour of the view's picture as the pane holds it: in a terminal of 256
// colours, the palette's nearest.
colour as_written(const rgb_colour& wanted, terminal_colours colours) {
    if (colours == terminal_colours::palette_256) {
        return palette_256_colour(nearest_palette_256_index(wanted.red, wanted.green, wanted.blue));
    }
    return {wanted.red, wanted.green, wanted.blue};
}

// What is wrong with the picture in the pane as the view's picture of the
// image at that size: its place and size, and each half cell's colour. At
// least least_coloured of them are not black.
std::string picture_problem(const shown_picture& picture, const std::string& image, int columns,
                            int rows, int least_coloured, terminal_colours colours) {
    const picture_geometry fit = fit_picture(columns, rows, usual_cell_height_per_width);
    if (picture.left != fit.left_column || picture.top != fit.top_row ||
        picture.width != fit.width_cells || picture.height_halves != fit.height_halves) {
        const auto placed = [](int width, int height_halves, int left, int top) {
            std::string text = std::to_string(width);
            text += " x ";
            text += std::to_string(height_halves);
            text += " half cells at (";
            text += std::to_string(left);
            text += ", ";
            text += std::to_string(top);
            text += ")";
            return text;
        };
        std::string problem = "the picture ";
        problem += placed(picture.width, picture.height_halves, picture.left, picture.top);
        problem += ", not ";
        problem += placed(fit.width_cells, fit.height_halves, fit.left_column, fit.top_row);
        problem += ", in ";
        problem += std::to_string(columns);
        problem += " x ";
        problem += std::to_string(rows);
        return problem;
    }
    const std::vector<rgb_colour> expected =
        picture_of(reinterpret_cast<const std::uint8_t*>(image.data()), fit);
    int wrong = 0;
    int coloured = 0;
    std::string first_wrong;
    for (std::size_t place = 0; place < expected.size(); ++place) {
        const colour wanted = as_written(expected[place], colours);
        const colour& shown = picture.halves[place];
        coloured += shown != black ? 1 : 0;
        if (shown != wanted && wrong++ == 0) {
            const auto width = static_cast<std::size_t>(picture.width);
            first_wrong = "half cell ";
            first_wrong += std::to_string(place % width);
            first_wrong += ", ";
            first_wrong += std::to_string(place / width);
            first_wrong += " shows ";
            first_wrong += described(shown);
            first_wrong += ", not ";
            first_wrong += described(wanted);
        }
    }
    if (wrong > 0) {
        return std::to_string(wrong) + " half cells wrong, first " + first_wrong;
    }
    if (coloured < least_coloured) {
        return "only " + std::to_string(coloured) + " coloured half cells";
    }
    return "";
}

// ---- the pane ----------------------------------------------------------------

// A private tmux server (its socket in the directory, no configuration)
// with one pane of the given size, which runs the shell script in the
// directory. The server is ended when the object goes.
class tmux_pane {
public:
    tmux_pane(const temp_dir& directory, int columns, int rows, const std::string& script)
        : directory_(directory.path()), socket_(directory / "tmux") {
        write_file(directory / "pane.sh", script);
        started_ = tmux({"new-session", "-d", "-s", "view", "-x", std::to_string(columns), "-y",
                         std::to_string(rows), "sh " + (directory / "pane.sh").string()})
                       .exit_status == 0;
    }
    ~tmux_pane() { tmux({"kill-server"}); }
    tmux_pane(const tmux_pane&) = delete;
    tmux_pane& operator=(const tmux_pane&) = delete;

    bool started() const { return started_; }

    run_result tmux(const std::vector<std::string>& arguments) const {
        run_options options;
        options.arguments = {"-S", socket_.string(), "-f", "/dev/null"};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.directory = directory_;
        options.unset_environment = {"TMUX"};
        options.environment = {{"TERM", "xterm-256color"}};
        options.timeout_seconds = 10;
        return run_program(tmux_program(), options);
    }

    pane_rows cells() const {
        return cells_of(tmux({"capture-pane", "-p", "-e", "-N", "-t", "view"}).standard_output);
    }
    std::string text() const { return tmux({"capture-pane", "-p", "-t", "view"}).standard_output; }
    std::string format(const std::string& variables) const {
        std::string value =
            tmux({"display-message", "-p", "-t", "view", variables}).standard_output;
        if (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }
    void resize(int columns, int rows) const {
        tmux({"resize-window", "-t", "view", "-x", std::to_string(columns), "-y",
              std::to_string(rows)});
    }
    void keys(const std::string& key) const { tmux({"send-keys", "-t", "view", key}); }

private:
    std::filesystem::path directory_;
    std::filesystem::path socket_;
    bool started_ = false;
};

// Waits until the check finds nothing wrong (it returns what is wrong), for
// at most ten seconds; what is wrong at the end.
std::string wait_until_right(const std::function<std::string()>& check) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string problem = check();
    while (!problem.empty() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        problem = check();
    }
    return problem;
}

// What is wrong with the pane as a view of the screen image at that size:
// its geometry, its colours and its status line.
std::string view_problem(const tmux_pane& pane, const std::string& image, int columns, int rows,
                         int least_coloured = 0,
                         terminal_colours colours = terminal_colours::truecolor) {
    const pane_rows cells = pane.cells();
    const shown_picture picture = picture_in(cells);
    if (!picture.problem.empty()) return picture.problem;
    if (auto problem = picture_problem(picture, image, columns, rows, least_coloured, colours);
        !problem.empty()) {
        return problem;
    }
    const std::string status =
        std::string("SHAPEGEN screen: screen (").substr(0, static_cast<std::size_t>(columns));
    if (static_cast<int>(cells.size()) != rows || !text_of(cells.back()).starts_with(status)) {
        return "no status line: " + (cells.empty() ? "" : text_of(cells.back()));
    }
    return "";
}

// The script that the pane runs: the view on "screen" between two looks at
// the terminal's modes, its status in "status" once it has ended. The view's
// standard error goes to "view.err", its process id to "view.pid". The
// script itself lives through an interrupt typed at the view. The view runs
// under env with the arguments given (by default in a terminal that says it
// has 24-bit colour), and with the options besides.
std::string view_script(const temp_dir& directory,
                        const std::string& environment = "COLORTERM=truecolor",
                        const std::string& options = "") {
    const std::string screen_tool = shapegen_screen_binary().string();
    return "trap : INT\n"
           "cd '" +
           directory.path().string() +
           "'\n"
           "echo 'before the view'\n"
           "stty -g > stty.before\n"
           "sh -c 'echo $$ > view.pid; exec env " +
           environment + " \"$0\" show --terminal screen " + options + " 2> view.err' '" +
           screen_tool +
           "'\n"
           "echo \"status $?\" > status.new\n"
           "stty -g > stty.after\n"
           "mv status.new status\n"
           "echo 'after the view'\n"
           "exec sleep 600\n";
}

// The figure that shapegen leaves on a screen started in graphics mode, at
// the given time of day.
void run_shapegen(const temp_dir& directory, const std::string& time_of_day) {
    run_options options;
    options.directory = directory.path();
    options.environment["SHAPEGEN_SCREEN"] = (directory / "screen").string();
    options.unset_environment = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    pin_clock(options, time_of_day);
    const run_result result = run_program(shapegen_binary(), options);
    EXPECT_EQ(result.exit_status, 0) << result.standard_output;
}

// The screen file's image after a run: the mode and the figure's pixels.
std::string image_with_figure(const std::string& time_of_day) {
    return screen_image(19, rendered_figure(time_of_day));
}

// Writes bytes over the start of the file, in place: the file is never
// shorter meanwhile than it was.
void overwrite_in_place(const std::filesystem::path& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// What the view says on standard error when that is not a terminal.
const std::string started_message =
    "shapegen-screen: showing screen in the terminal (q or Escape quits)\n";

#define SKIP_WITHOUT_TMUX() \
    if (tmux_program().empty()) GTEST_SKIP() << "tmux is not installed"

// Blocks of colour, one index each, from a palette whose entry 200 is not
// the default one.
std::string blocks_image() {
    std::string pixels(64000, '\0');
    const int indexes[2][4] = {{4, 2, 0, 15}, {14, 200, 9, 1}};
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            pixels[static_cast<std::size_t>(y * 320 + x)] =
                static_cast<char>(indexes[y / 100][x / 80]);
        }
    }
    std::string image = screen_image(19, pixels, 6);
    image.replace(palette_offset + 3 * 200, 3, std::string("\x3f\x20\x05", 3));
    return image;
}

TEST(TerminalView, ShowsWhatTheFileHolds) {
    SKIP_WITHOUT_TMUX();
    struct content_case {
        const char* name;
        std::optional<std::string> file;  // nothing: no file
        std::string shown;                // the image that the view shows
        int least_coloured;
    };
    const content_case cases[] = {
        {"blocks of colour, one from the file's own palette", blocks_image(), blocks_image(), 400},
        {"a figure", image_with_figure("10:31:07"), image_with_figure("10:31:07"), 40},
        {"no file: made in text mode, black", std::nullopt, screen_image(3), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        if (c.file) write_file(directory / "screen", *c.file);
        const tmux_pane pane(directory, 80, 24, view_script(directory));
        if (!pane.started()) {
            ADD_FAILURE() << "tmux did not start the view";
            continue;
        }
        EXPECT_EQ(
            wait_until_right([&] { return view_problem(pane, c.shown, 80, 24, c.least_coloured); }),
            "");
        const std::string after = read_file(directory / "screen");
        if (c.file) {
            EXPECT_TRUE(after == *c.file) << "the view never changes the file";
        } else {
            EXPECT_TRUE(after.size() == file_size && get_u32(after, mode_offset) == 3)
                << "made in text mode";
        }
        EXPECT_EQ(read_file(directory / "view.err"), started_message);
    }
}

TEST(TerminalView, UsesThe256ColourPaletteUnlessTheTerminalHas24BitColour) {
    SKIP_WITHOUT_TMUX();
    struct colours_case {
        const char* name;
        std::string environment;  // env's arguments
        std::string options;
        terminal_colours colours;
    };
    const colours_case cases[] = {
        {"TERM=screen-256color, COLORTERM unset", "-u COLORTERM TERM=screen-256color", "",
         terminal_colours::palette_256},
        {"COLORTERM=256color", "COLORTERM=256color", "", terminal_colours::palette_256},
        {"COLORTERM=24bit", "COLORTERM=24bit", "", terminal_colours::truecolor},
        {"--colors 256 where COLORTERM=truecolor", "COLORTERM=truecolor", "--colors 256",
         terminal_colours::palette_256},
        {"--colors truecolor, COLORTERM unset", "-u COLORTERM TERM=screen-256color",
         "--colors=truecolor", terminal_colours::truecolor},
    };
    const std::string blocks = blocks_image();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        write_file(directory / "screen", blocks);
        const tmux_pane pane(directory, 80, 24, view_script(directory, c.environment, c.options));
        if (!pane.started()) {
            ADD_FAILURE() << "tmux did not start the view";
            continue;
        }
        EXPECT_EQ(
            wait_until_right([&] { return view_problem(pane, blocks, 80, 24, 400, c.colours); }),
            "");
    }
}

TEST(TerminalView, FollowsRunsAndRefitsWhenTheTerminalChangesSize) {
    SKIP_WITHOUT_TMUX();
    temp_dir directory;
    write_file(directory / "screen", screen_image(19));
    const tmux_pane pane(directory, 80, 24, view_script(directory));
    ASSERT_TRUE(pane.started());
    ASSERT_EQ(wait_until_right([&] { return view_problem(pane, screen_image(19), 80, 24); }), "");

    // Runs that draw two different figures, one after the other.
    for (const char* time_of_day : {"10:31:07", "10:31:08", "10:31:07"}) {
        SCOPED_TRACE(time_of_day);
        run_shapegen(directory, time_of_day);
        const std::string figure = image_with_figure(time_of_day);
        EXPECT_EQ(wait_until_right([&] { return view_problem(pane, figure, 80, 24, 40); }), "");
    }

    struct size_case {
        const char* name;
        int columns;
        int rows;
    };
    const size_case sizes[] = {
        {"wide: the height decides", 160, 30},          {"tall: the width decides", 50, 45},
        {"larger than the screen both ways", 400, 140}, {"small", 24, 10},
        {"an odd number of half rows", 57, 24},         {"back to the first size", 80, 24},
    };
    const std::string figure = image_with_figure("10:31:07");
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.name);
        pane.resize(c.columns, c.rows);
        EXPECT_EQ(pane.format("#{pane_width} #{pane_height}"),
                  std::to_string(c.columns) + " " + std::to_string(c.rows));
        EXPECT_EQ(
            wait_until_right([&] { return view_problem(pane, figure, c.columns, c.rows, 1); }), "");
    }
}

TEST(TerminalView, QuitsOnQOrEscapeOrASignalAndPutsTheTerminalBack) {
    SKIP_WITHOUT_TMUX();
    struct ending_case {
        const char* name;
        std::vector<std::string> keys;  // typed one after another
        int signal;                     // sent to the view after them, or 0
        std::string status;             // as the shell tells it
    };
    const ending_case cases[] = {
        {"q", {"q"}, 0, "status 0"},
        {"Escape", {"Escape"}, 0, "status 0"},
        {"arrows and other keys first", {"Up", "Left", "x", "M-x", "Enter", "Q"}, 0, "status 0"},
        {"Ctrl+C: ended by SIGINT", {"C-c"}, 0, "status 130"},
        {"SIGTERM", {}, SIGTERM, "status 143"},
        {"SIGHUP", {}, SIGHUP, "status 129"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        write_file(directory / "screen", blocks_image());
        const tmux_pane pane(directory, 80, 24, view_script(directory));
        if (!pane.started()) {
            ADD_FAILURE() << "tmux did not start the view";
            continue;
        }
        const std::string first_view =
            wait_until_right([&] { return view_problem(pane, blocks_image(), 80, 24); });
        if (!first_view.empty()) {
            ADD_FAILURE() << "the view never showed the file: " << first_view;
            continue;
        }
        EXPECT_EQ(pane.format("#{alternate_on} #{cursor_flag}"), "1 0") << "while it shows";
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            pane.keys(c.keys[i]);
            if (i + 1 < c.keys.size()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                EXPECT_FALSE(std::filesystem::exists(directory / "status"))
                    << c.keys[i] << " does not quit";
            }
        }
        if (c.signal != 0) {
            const pid_t view = std::stoi(read_file(directory / "view.pid"));
            kill(view, c.signal);
        }
        EXPECT_EQ(wait_until_right([&] {
                      return std::filesystem::exists(directory / "status") ? "" : "still running";
                  }),
                  "");
        EXPECT_EQ(read_file(directory / "status"), c.status + "\n");
        EXPECT_EQ(read_file(directory / "stty.after"), read_file(directory / "stty.before"))
            << "the terminal's modes are as they were";
        EXPECT_EQ(wait_until_right([&] {
                      const std::string text = pane.text();
                      return text.starts_with("before the view\n") &&
                                     text.find("after the view") != std::string::npos
                                 ? ""
                                 : "not the shell's screen: " + text.substr(0, 200);
                  }),
                  "");
        EXPECT_EQ(pane.format("#{alternate_on} #{cursor_flag} #{wrap_flag}"), "0 1 1")
            << "the normal screen, the cursor shown, lines wrapped";
    }
}

TEST(TerminalView, ShowsAnUnusableFileBlackUntilItIsWholeAgain) {
    SKIP_WITHOUT_TMUX();
    temp_dir directory;
    const auto screen = directory / "screen";
    const std::string picture = blocks_image();
    write_file(screen, picture);
    const tmux_pane pane(directory, 80, 24, view_script(directory));
    ASSERT_TRUE(pane.started());
    ASSERT_EQ(wait_until_right([&] { return view_problem(pane, picture, 80, 24, 400); }), "");

    struct breakage {
        const char* name;
        std::function<void()> breaks;
        std::string reason;
    };
    std::string wrong_magic = picture;
    wrong_magic[0] = 's';
    put_u32(wrong_magic, counter_offset, 8);
    const breakage cases[] = {
        {"shortened", [&] { std::filesystem::resize_file(screen, 1000); },
         "is no longer 64800 bytes"},
        {"emptied", [&] { std::filesystem::resize_file(screen, 0); }, "is no longer 64800 bytes"},
        {"not a screen file, written over with a new counter",
         [&] { overwrite_in_place(screen, wrong_magic); }, "no longer starts with \"SGSCREEN\""},
    };
    std::string messages = started_message;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.breaks();
        const std::string status = "SHAPEGEN screen: screen (unusable: " + c.reason + ")";
        EXPECT_EQ(wait_until_right([&] {
                      const std::string problem = view_problem(pane, screen_image(3), 80, 24);
                      if (!problem.empty() && !problem.starts_with("no status line")) {
                          return problem;
                      }
                      const pane_rows cells = pane.cells();
                      return text_of(cells.back()).starts_with(status)
                                 ? ""
                                 : "status line: " + text_of(cells.back());
                  }),
                  "");
        overwrite_in_place(screen, picture);
        EXPECT_EQ(wait_until_right([&] { return view_problem(pane, picture, 80, 24, 400); }), "");
        messages += "shapegen-screen: screen: " + c.reason +
                    "; shown black until it is whole again\n"
                    "shapegen-screen: showing screen again\n";
    }
    pane.keys("q");
    EXPECT_EQ(wait_until_right([&] {
                  return std::filesystem::exists(directory / "status") ? "" : "still running";
              }),
              "");
    EXPECT_EQ(read_file(directory / "status"), "status 0\n");
    EXPECT_EQ(read_file(directory / "view.err"), messages)
        << "standard error, not a terminal here, tells of each change";
}

}  // namespace
