// How the terminal view names its colours: 24-bit colour where the terminal
// says it has it, else the nearest colour of the 256-colour palette.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum class terminal_colours { palette_256, truecolor };

// "256" or "truecolor", as --colors takes them.
std::optional<terminal_colours> parse_terminal_colours(std::string_view name);

// What the environment says: 24-bit colour when COLORTERM is "truecolor" or
// "24bit" (the value given, or nullptr when unset), else the palette.
terminal_colours terminal_colours_from_colorterm(const char* colorterm);

// The index (16..255) of the nearest colour, by distance in RGB, among the
// 240 fixed colours of the 256-colour palette: the 6 x 6 x 6 cube (16..231,
// levels 0, 95, 135, 175, 215, 255) and the 24 greys (232..255, 8 to 238 in
// steps of 10). The 16 colours below are left out: terminals let users
// change them. Of equally near colours the lowest index is taken.
std::uint8_t nearest_palette_256_index(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
