// PNG output for the companion commands.
#pragma once

#include <cstdint>
#include <string>

// Writes an 8-bit RGB image, width x height, rows top to bottom, 3 bytes a
// pixel. Returns false with a message in error when the file cannot be written.
bool write_rgb_png(const std::string& path, int width, int height, const std::uint8_t* rgb,
                   std::string& error);
// The same PNG on standard output, flushed.
bool write_rgb_png_to_standard_output(int width, int height, const std::uint8_t* rgb,
                                      std::string& error);

// Expands 64000 palette indexes through a 0..63 palette into RGB, scaled up
// scale times across and 1.2 x scale times down (the 4:3 pixel aspect) when
// tall_pixels is set. Returns the width and height through the arguments.
std::basic_string<std::uint8_t> screen_to_rgb(const std::uint8_t* pixels,
                                              const std::uint8_t* palette, int scale,
                                              bool tall_pixels, int& width, int& height);

// The screen as a window of width x height pixels shows it, through the
// windows' own scaler (platform/host/picture_fit.h): the picture at 4:3, as
// large as fits, centred between black bars; a text screen (graphics false)
// all black. RGB, 3 bytes a pixel, rows top to bottom.
std::basic_string<std::uint8_t> screen_to_window_rgb(const std::uint8_t* pixels,
                                                     const std::uint8_t* palette, bool graphics,
                                                     int width, int height);
