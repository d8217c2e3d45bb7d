// The screen file's image in memory and its messages, the same on every host.
#include <cstring>
#include <string>

#include "platform/host/screen_file.h"
#include "platform/host/screen_file_text.h"

std::string describe_screen_file(const char* path, const std::string& what) {
    std::string text = path;
    text += ": ";
    text += what;
    return text;
}

std::string describe_screen_problem(const char* path, screen_file_problem problem, std::size_t size,
                                    const std::uint8_t* header) {
    switch (problem) {
        case screen_file_problem::wrong_size:
            return describe_screen_file(path, "is " + std::to_string(size) +
                                                  " bytes, a screen file has " +
                                                  std::to_string(screen_file_size));
        case screen_file_problem::wrong_magic:
            return describe_screen_file(path,
                                        "not a screen file (it does not start with \"SGSCREEN\")");
        case screen_file_problem::wrong_version:
            return describe_screen_file(
                path, "screen file format version " +
                          std::to_string(read_u32_le(header + screen_file_version_offset)) +
                          ", only version 1 is known");
        case screen_file_problem::unbacked:
            return describe_screen_file(path, unusable_screen_reason(problem));
        default:
            return describe_screen_file(path, "cannot be used as a screen file");
    }
}

screen_file_problem check_screen_header(const std::uint8_t* header) {
    if (std::memcmp(header + screen_file_magic_offset, screen_file_magic,
                    sizeof screen_file_magic) != 0) {
        return screen_file_problem::wrong_magic;
    }
    if (read_u32_le(header + screen_file_version_offset) != screen_file_version) {
        return screen_file_problem::wrong_version;
    }
    return screen_file_problem::none;
}

std::uint32_t read_u32_le(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void write_u32_le(std::uint8_t* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

screen_file_problem check_screen_image(const std::uint8_t* bytes, std::size_t size) {
    if (size != screen_file_size) {
        return screen_file_problem::wrong_size;
    }
    return check_screen_header(bytes);
}

void format_screen_image(std::uint8_t* bytes, std::uint32_t mode, std::uint32_t counter,
                         const std::uint8_t* palette) {
    std::memset(bytes, 0, screen_file_size);
    std::memcpy(bytes + screen_file_magic_offset, screen_file_magic, sizeof screen_file_magic);
    write_u32_le(bytes + screen_file_version_offset, screen_file_version);
    write_u32_le(bytes + screen_file_mode_offset, mode);
    write_u32_le(bytes + screen_file_counter_offset, counter);
    std::memcpy(bytes + screen_file_palette_offset, palette, screen_file_palette_size);
}

std::string unusable_screen_reason(screen_file_problem problem) {
    switch (problem) {
        case screen_file_problem::wrong_size:
            return "is no longer " + std::to_string(screen_file_size) + " bytes";
        case screen_file_problem::wrong_magic:
            return "no longer starts with \"SGSCREEN\"";
        case screen_file_problem::wrong_version:
            return "now holds a screen file format version other than 1";
        case screen_file_problem::unbacked:
            return "is " + std::to_string(screen_file_size) +
                   " bytes, but parts of it that were never written cannot be mapped: its file "
                   "system is full (or failing)";
        default:
            return "cannot be read";
    }
}
