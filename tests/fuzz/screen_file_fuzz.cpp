// Screen files of any content: the header checks, and the file mapped as a
// viewer maps it (read-only) and as shapegen maps it (for writing).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/screen_file.h"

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

// The checks in the order the layout gives them: size, magic, version.
screen_file_problem expected_problem(const std::uint8_t* data, std::size_t size) {
    if (size != screen_file_size) return screen_file_problem::wrong_size;
    if (std::memcmp(data, "SGSCREEN", 8) != 0) return screen_file_problem::wrong_magic;
    const std::uint8_t version_1[4] = {1, 0, 0, 0};
    if (std::memcmp(data + 8, version_1, 4) != 0) return screen_file_problem::wrong_version;
    return screen_file_problem::none;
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
        require(viewer.bytes == nullptr && message.rfind(screen_path + ": ", 0) == 0);
        return 0;
    }

    // The fields read through the mapping are the file's bytes.
    require(viewer.bytes != nullptr && !viewer.writable);
    require(std::memcmp(viewer.bytes, data, size) == 0);
    require(screen_video_mode(viewer) == read_u32_le(data + screen_file_mode_offset));
    const std::uint32_t count = screen_change_count(viewer);
    require(count == read_u32_le(data + screen_file_counter_offset));
    require(screen_file_palette(viewer) == viewer.bytes + screen_file_palette_offset);
    require(screen_file_pixels(viewer) == viewer.bytes + screen_file_pixels_offset);
    require(wait_for_screen_change(viewer, count + 1, 1000) == count);

    // A writer's changes reach the file and every other mapping of it; the
    // counter goes on from where it stood, past 2^32 - 1 to 0.
    screen_mapping writer;
    require(map_screen_file(screen_path.c_str(), true, writer, message) == problem);
    require(writer.writable);
    const std::uint32_t new_mode =
        screen_video_mode(writer) == graphics_video_mode ? text_video_mode : graphics_video_mode;
    set_screen_video_mode(writer, new_mode);
    note_screen_change(writer);
    require(screen_change_count(viewer) == count + 1);
    require(screen_video_mode(viewer) == new_mode);
    require(wait_for_screen_change(viewer, count, 1000) == count + 1);
    unmap_screen_file(writer);
    unmap_screen_file(viewer);
    require(viewer.bytes == nullptr);

    const std::vector<std::uint8_t> after = read_screen();
    require(after.size() == screen_file_size);
    require(read_u32_le(after.data() + screen_file_mode_offset) == new_mode);
    require(read_u32_le(after.data() + screen_file_counter_offset) == count + 1);
    require(std::memcmp(after.data(), data, screen_file_mode_offset) == 0);
    require(std::memcmp(after.data() + screen_file_reserved_offset,
                        data + screen_file_reserved_offset,
                        screen_file_size - screen_file_reserved_offset) == 0);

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
