// Reading the PNGs that the programs and the desktops' screenshot tools write.
#pragma once

#include <cstdint>
#include <string>

// Reads a PNG as 8-bit RGB (palette, grey and 16-bit images are converted,
// alpha dropped). Returns false with a message in error when it cannot.
bool read_rgb_png(const std::string& path, int& width, int& height,
                  std::basic_string<std::uint8_t>& rgb, std::string& error);
