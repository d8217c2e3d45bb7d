#include "tools/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/display.h"

namespace {

// Writes the PNG to an open stream; on a failure error names the output.
bool write_png_to(std::FILE* file, const std::string& name, int width, int height,
                  const std::uint8_t* rgb, std::string& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = name + ": cannot set up the PNG writer";
        return false;
    }
    std::vector<png_const_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        rows[static_cast<std::size_t>(y)] =
            rgb + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        error = name + ": writing the PNG failed";
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_rgb_png(const std::string& path, int width, int height, const std::uint8_t* rgb,
                   std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = write_png_to(file, path, width, height, rgb, error);
    if (std::fclose(file) != 0 && written) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return written;
}

bool write_rgb_png_to_standard_output(int width, int height, const std::uint8_t* rgb,
                                      std::string& error) {
    const std::string name = "standard output";
    if (!write_png_to(stdout, name, width, height, rgb, error)) {
        return false;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        error = name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::basic_string<std::uint8_t> screen_to_rgb(const std::uint8_t* pixels,
                                              const std::uint8_t* palette, int scale,
                                              bool tall_pixels, int& width, int& height) {
    width = screen_width * scale;
    // 1.2 times as tall as wide: 200 rows become 240 x scale rows.
    height = tall_pixels ? screen_height * scale * 6 / 5 : screen_height * scale;
    std::basic_string<std::uint8_t> rgb(static_cast<std::size_t>(width * height * 3), 0);
    for (int y = 0; y < height; ++y) {
        const int source_y = y * screen_height / height;
        for (int x = 0; x < width; ++x) {
            const int source_x = x / scale;
            const std::uint8_t index = pixels[source_y * screen_width + source_x];
            std::uint8_t* out = &rgb[static_cast<std::size_t>((y * width + x) * 3)];
            for (int channel = 0; channel < 3; ++channel) {
                out[channel] = expand_channel_to_8_bits(palette[index * 3 + channel]);
            }
        }
    }
    return rgb;
}

bool read_rgb_png(const std::string& path, int& width, int& height,
                  std::basic_string<std::uint8_t>& rgb, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::fclose(file);
        error = path + ": cannot set up the PNG reader";
        return false;
    }
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        error = path + ": not a readable PNG";
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    width = static_cast<int>(png_get_image_width(png, info));
    height = static_cast<int>(png_get_image_height(png, info));
    rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    rows.resize(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        rows[static_cast<std::size_t>(y)] =
            &rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3];
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}
