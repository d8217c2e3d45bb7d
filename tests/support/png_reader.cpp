/*
 * Reads a PNG through libpng in two guarded steps, the header and then the rows. read_rgb_png owns
 * the file, the libpng structures and the buffers, and releases them on every return. The buffers
 * are allocated between the two steps, once the size is known.
 */
#include "support/png_reader.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The two steps that libpng may leave by longjmp, each with nothing but plain
// values alive across its setjmp: a longjmp skips destructors, and a local
// that changes after the setjmp may be lost.
bool read_header(png_structp png, png_infop info, std::FILE* file, png_uint_32& width,
                 png_uint_32& height) {
    // setjmp returns 0 at first and something else when libpng jumps back on an error. The jump
    // target dies with this function's frame, so read_rows must set its own before it calls
    // libpng.
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // These requests must stand between png_read_info and png_read_update_info. Together they
    // leave three bytes a pixel, the layout that the row pointers rely on.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    return true;
}

bool read_rows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_read_image(png, rows);
    // Reads on to the end of the PNG, so a file cut off after its pixels fails too.
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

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
    png_uint_32 png_width = 0;
    png_uint_32 png_height = 0;
    bool read = read_header(png, info, file, png_width, png_height);
    if (read) {
        width = static_cast<int>(png_width);
        height = static_cast<int>(png_height);
        // Widened before multiplying, so that the product is not computed in int. An image of 4 by
        // 2 takes 24 bytes, and its second row starts at byte 12. rgb must not be resized while
        // rows points into it.
        rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
        std::vector<png_bytep> rows(static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            rows[static_cast<std::size_t>(y)] =
                &rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3];
        }
        read = read_rows(png, rows.data());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    if (!read) {
        error = path + ": not a readable PNG";
    }
    return read;
}
