/*
 * Encodes 8-bit RGB pixels as a PNG held in memory, then writes the finished bytes to a named file
 * or to standard output. Both writers go through the same encoder and the same stream step, and
 * differ only in how they open, close or flush the stream and name it in an error. Two converters
 * make the RGB those writers take from a screen of palette indexes: one scales by whole numbers
 * with an optional 4:3 stretch, the other lets draw_picture fit the screen into a window of a
 * given size.
 */
#include "tools/png.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/host/picture_fit.h"

namespace {

// Takes the highest byte first, whatever the host's own byte order: 320 is 0x00000140 and goes out
// as 00 00 01 40.
void append_big_endian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// One chunk: its length, type and data, and the CRC of type and data.
void append_chunk(std::string& out, const char* type, const std::string& data) {
    // The length counts the data alone, without the type or the CRC, so an empty chunk has length
    // 0.
    append_big_endian(out, static_cast<std::uint32_t>(data.size()));
    // Kept as an offset, not a pointer, because the appends below may move the string's storage.
    const std::size_t type_at = out.size();
    out.append(type, 4);
    out += data;
    const auto* crc_bytes = reinterpret_cast<const Bytef*>(out.data() + type_at);
    // The inner call with Z_NULL gives zlib's starting value. The 4 stands for the type's letters,
    // which the CRC covers together with the data.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), crc_bytes, static_cast<uInt>(4 + data.size()));
    append_big_endian(out, static_cast<std::uint32_t>(crc));
}

// The whole PNG in memory: 8-bit RGB, no interlace, the image data in one
// zlib stream. Every row is filtered by the row above it (filter type Up): a
// figure's rows mostly repeat, and then compress to almost nothing.
bool encode_png(int width, int height, const std::uint8_t* rgb, std::string& png) {
    constexpr char filter_up = 2;
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
    std::string rows;
    // Each row has one filter byte ahead of its pixels: a width of 320 gives 1 + 960 = 961 bytes a
    // row.
    rows.reserve((row_bytes + 1) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rgb + static_cast<std::size_t>(y) * row_bytes;
        rows.push_back(filter_up);
        for (std::size_t i = 0; i < row_bytes; ++i) {
            // The first row has none above it and is filtered against zeros. The difference wraps
            // modulo 256, so 5 under 7 is stored as 254, and a reader gets 5 back by adding 7.
            const std::uint8_t above = y == 0 ? 0 : row[i - row_bytes];
            rows.push_back(static_cast<char>(static_cast<std::uint8_t>(row[i] - above)));
        }
    }
    // Room for the worst case, so the buffer cannot be too small. compress2 replaces the size with
    // the length it used, and the string is cut to that afterwards.
    uLongf compressed_size = compressBound(static_cast<uLong>(rows.size()));
    std::string compressed(compressed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &compressed_size,
                  reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK) {
        return false;
    }
    compressed.resize(compressed_size);

    std::string header;
    append_big_endian(header, static_cast<std::uint32_t>(width));
    append_big_endian(header, static_cast<std::uint32_t>(height));
    // The explicit length is needed because the text contains zero bytes, at which a plain C
    // string would end.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    png.assign("\x89PNG\r\n\x1a\n", 8);
    append_chunk(png, "IHDR", header);
    append_chunk(png, "IDAT", compressed);
    append_chunk(png, "IEND", std::string());
    return true;
}

// Writes the PNG to an open stream; on a failure error names the output.
bool write_png_to(std::FILE* file, const std::string& name, int width, int height,
                  const std::uint8_t* rgb, std::string& error) {
    std::string png;
    if (!encode_png(width, height, rgb, png)) {
        error = name + ": cannot compress the PNG";
        return false;
    }
    if (std::fwrite(png.data(), 1, png.size(), file) != png.size()) {
        error = name + ": " + std::strerror(errno);
        return false;
    }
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
    // Buffered bytes may reach the disk only here, so a failed close is a failed write. The file
    // is closed in either case, but an earlier write's message is kept in preference to the
    // close's.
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
    // The stream stays open for the rest of the program, so the flush does here what closing does
    // for a file: it brings out a late write error.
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
        // Goes back from an output row to its source row, rounding down. At scale 1 with tall
        // pixels, rows 0 to 5 of 240 take source rows 0, 0, 1, 2, 3 and 4: six rows from every
        // five, the first one doubled.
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

std::basic_string<std::uint8_t> screen_to_window_rgb(const std::uint8_t* pixels,
                                                     const std::uint8_t* palette, bool graphics,
                                                     int width, int height) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint32_t> frame(count);
    draw_picture(pixels, palette, graphics, frame.data(), width, height, width);
    std::basic_string<std::uint8_t> rgb(count * 3, 0);
    for (std::size_t i = 0; i < count; ++i) {
        // A frame pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the casts
        // drop the higher bits.
        rgb[i * 3] = static_cast<std::uint8_t>(frame[i] >> 16);
        rgb[i * 3 + 1] = static_cast<std::uint8_t>(frame[i] >> 8);
        rgb[i * 3 + 2] = static_cast<std::uint8_t>(frame[i]);
    }
    return rgb;
}
