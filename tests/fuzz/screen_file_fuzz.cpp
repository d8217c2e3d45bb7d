// Screen files of any content: the header checks, the file mapped as a viewer
// maps it (read-only) and as shapegen maps it (for writing), one change
// written through the sequence lock, and both mappings after the file is
// shortened under them.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/screen_file.h"

namespace {

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

std::string directory;
std::string screen_path;

void remove_screen_directory() {
    unlink(screen_path.c_str());
    rmdir(directory.c_str());
}

void write_screen(const std::uint8_t* data, std::size_t size) {
    const int fd = open(screen_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    require(fd >= 0);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = write(fd, data + done, size - done);
        require(written > 0);
        done += static_cast<std::size_t>(written);
    }
    close(fd);
}

std::vector<std::uint8_t> read_screen() {
    std::vector<std::uint8_t> bytes(screen_file_size + 1);
    const int fd = open(screen_path.c_str(), O_RDONLY | O_CLOEXEC);
    require(fd >= 0);
    const ssize_t got = pread(fd, bytes.data(), bytes.size(), 0);
    close(fd);
    require(got >= 0);
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

void shorten_screen(off_t size) {
    const int fd = open(screen_path.c_str(), O_WRONLY | O_CLOEXEC);
    require(fd >= 0);
    require(ftruncate(fd, size) == 0);
    close(fd);
}

// The checks in the order the layout gives them: size, magic, version.
screen_file_problem expected_problem(const std::uint8_t* data, std::size_t size) {
    if (size != screen_file_size) return screen_file_problem::wrong_size;
    if (std::memcmp(data, "SGSCREEN", 8) != 0) return screen_file_problem::wrong_magic;
    const std::uint8_t version_1[4] = {1, 0, 0, 0};
    if (std::memcmp(data + 8, version_1, 4) != 0) return screen_file_problem::wrong_version;
    return screen_file_problem::none;
}

bool all_zero(const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/shapegen-screen-fuzz-XXXXXX";
    require(mkdtemp(pattern.data()) != nullptr);
    directory = pattern;
    screen_path = directory + "/screen";
    std::atexit(remove_screen_directory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const screen_file_problem problem = check_screen_image(data, size);
    require(problem == expected_problem(data, size));

    write_screen(data, size);
    screen_mapping viewer;
    std::string message;
    require(map_screen_file(screen_path.c_str(), false, viewer, message) == problem);
    if (problem != screen_file_problem::none) {
        // Refused, saying which file.
        require(viewer.bytes == nullptr && viewer.fd < 0);
        require(message.rfind(screen_path + ": ", 0) == 0);
        return 0;
    }

    // What the viewer reads through the mapping is the file's bytes. An odd
    // counter at rest is taken as it stands once the reader knows it.
    require(viewer.bytes != nullptr);
    const std::uint32_t count = read_u32_le(data + screen_file_counter_offset);
    std::uint32_t mode = 0;
    require(read_screen_video_mode(viewer, mode));
    require(mode == read_u32_le(data + screen_file_mode_offset));
    screen_reader reader;
    reader.resting_odd_known = (count & 1) != 0;
    reader.resting_odd_count = count;
    std::vector<std::uint8_t> image(screen_file_size);
    require(copy_screen_image(viewer, image.data(), reader) == screen_file_problem::none);
    require(std::memcmp(image.data(), data, size) == 0);
    std::uint32_t seen = count + 1;
    require(wait_for_screen_change(viewer, seen, 0) == screen_file_problem::none);
    require(seen == count);

    // One change by a writer: the counter goes odd then even, from either
    // parity and past 2^32 - 1; every other mapping sees the change whole.
    screen_mapping writer;
    require(map_screen_file(screen_path.c_str(), true, writer, message) == problem);
    const std::uint32_t new_mode =
        mode == graphics_video_mode ? text_video_mode : graphics_video_mode;
    screen_change change;
    change.mode = new_mode;
    change.palette = data + screen_file_pixels_offset;  // any 768 bytes
    require(write_screen_change(writer, change));
    const std::uint32_t changed_count = ((count + 1) | 1) + 1;
    screen_reader fresh_reader;
    require(copy_screen_image(viewer, image.data(), fresh_reader) == screen_file_problem::none);
    require(read_u32_le(image.data() + screen_file_counter_offset) == changed_count);
    require(read_u32_le(image.data() + screen_file_mode_offset) == new_mode);
    require(std::memcmp(image.data() + screen_file_palette_offset, change.palette,
                        screen_file_palette_size) == 0);
    require(all_zero(image.data() + screen_file_pixels_offset, screen_file_pixels_size));
    require(std::memcmp(image.data(), data, screen_file_mode_offset) == 0);
    require(std::memcmp(image.data() + screen_file_reserved_offset,
                        data + screen_file_reserved_offset,
                        screen_file_palette_offset - screen_file_reserved_offset) == 0);
    require(wait_for_screen_change(viewer, seen, 1000) == screen_file_problem::none);
    require(seen == changed_count);
    require(read_screen() == image);

    // Shortened under both mappings (to as little as a part of the first
    // page): every access reports it instead of ending the process.
    shorten_screen(static_cast<off_t>(count % screen_file_size));
    require(!read_screen_video_mode(viewer, mode));
    require(copy_screen_image(viewer, image.data(), fresh_reader) ==
            screen_file_problem::wrong_size);
    require(!write_screen_change(writer, change));
    require(wait_for_screen_change(viewer, seen, 0) == screen_file_problem::wrong_size);
    unmap_screen_file(writer);
    unmap_screen_file(viewer);
    require(viewer.bytes == nullptr && viewer.fd < 0);

    // An image formatted from these fields passes the checks and keeps them.
    std::vector<std::uint8_t> formatted(screen_file_size);
    format_screen_image(formatted.data(), new_mode, count, data + screen_file_palette_offset);
    require(check_screen_image(formatted.data(), formatted.size()) == screen_file_problem::none);
    require(read_u32_le(formatted.data() + screen_file_mode_offset) == new_mode);
    require(read_u32_le(formatted.data() + screen_file_counter_offset) == count);
    require(std::memcmp(formatted.data() + screen_file_palette_offset,
                        data + screen_file_palette_offset, screen_file_palette_size) == 0);
    return 0;
}
