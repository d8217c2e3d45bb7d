// Screen files written byte by byte, runs at a pinned time of day, and the
// figure that shapegen-render gives for that time: shared by the screen-file,
// window, render and run tests and the benchmarks.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/display.h"
#include "support/process.h"

namespace screen_test {

inline constexpr std::size_t file_size = 64800;
inline constexpr std::size_t mode_offset = 12;
inline constexpr std::size_t counter_offset = 16;
inline constexpr std::size_t palette_offset = 32;
inline constexpr std::size_t pixels_offset = 800;

inline void put_u32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    }
}

inline std::uint32_t get_u32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<std::uint8_t>(bytes[offset + static_cast<std::size_t>(i)]);
    }
    return value;
}

// A screen file image as the documented layout has it: mode, counter, the
// default palette and the given pixels (zero when empty).
inline std::string screen_image(std::uint32_t mode, const std::string& pixels = {},
                                std::uint32_t counter = 0) {
    std::string bytes(file_size, '\0');
    bytes.replace(0, 8, "SGSCREEN");
    put_u32(bytes, 8, 1);
    put_u32(bytes, mode_offset, mode);
    put_u32(bytes, counter_offset, counter);
    bytes.replace(palette_offset, 768, reinterpret_cast<const char*>(default_palette()), 768);
    if (!pixels.empty()) {
        bytes.replace(pixels_offset, 64000, pixels);
    }
    return bytes;
}

inline std::string pixels_of(const std::string& image) { return image.substr(pixels_offset); }

// A recognisable pattern of palette indexes.
inline std::string pattern_pixels() {
    std::string pixels(64000, '\0');
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<char>((i * 7 + i / 320) % 256);
    }
    return pixels;
}

// The kinds of file that a screen file's name may turn out to name.
enum class file_kind { missing, regular, directory, fifo, socket, device_link };

// Makes a file of the kind at path; a regular one holds bytes. A device is a
// symbolic link to /dev/null (making one needs root).
inline void make_file(const std::filesystem::path& path, file_kind kind,
                      const std::string& bytes = {}) {
    switch (kind) {
        case file_kind::missing:
            break;
        case file_kind::regular:
            write_file(path, bytes);
            break;
        case file_kind::directory:
            std::filesystem::create_directory(path);
            break;
        case file_kind::fifo:
            mkfifo(path.c_str(), 0600);
            break;
        case file_kind::socket: {
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            close(fd);
            break;
        }
        case file_kind::device_link:
            std::filesystem::create_symlink("/dev/null", path);
            break;
    }
}

// A small tmpfs of its own over a new directory, for storage that runs out:
// mounted in a private mount namespace of the test process (made once), so
// that only the test and the programs it starts see it, and unmounted when
// it goes. Mounting needs root; without it mounted() is false.
class small_filesystem {
public:
    small_filesystem(const std::filesystem::path& directory, const std::string& options)
        : directory_(directory) {
        static const bool namespace_private =
            unshare(CLONE_NEWNS) == 0 &&
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        std::filesystem::create_directory(directory_);
        mounted_ = namespace_private &&
                   mount("tmpfs", directory_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~small_filesystem() {
        if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
    }
    small_filesystem(const small_filesystem&) = delete;
    small_filesystem& operator=(const small_filesystem&) = delete;
    bool mounted() const { return mounted_; }
    std::filesystem::path operator/(const std::string& name) const { return directory_ / name; }

    // Fills it to the last byte with the file "filler".
    void fill() const {
        const int filler = open((directory_ / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
        char block[4096] = {};
        while (write(filler, block, sizeof block) > 0) {
        }
        while (write(filler, block, 1) > 0) {
        }
        close(filler);
    }

private:
    std::filesystem::path directory_;
    bool mounted_ = false;
};

// A screen file whose pixels were never written: only its first page is
// stored, the rest is a hole that the file system fills when it is written
// or mapped. The bytes read the same as screen_image(mode, {}, counter).
inline void make_sparse_screen(const std::filesystem::path& path, std::uint32_t mode,
                               std::uint32_t counter) {
    write_file(path, screen_image(mode, {}, counter).substr(0, pixels_offset));
    std::filesystem::resize_file(path, file_size);
}

// The names in a directory, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// libfaketime, which pins the clock of the program it is loaded into: the
// build target's (empty when it is not installed).
inline std::filesystem::path faketime_library() { return SHAPEGEN_TEST_FAKETIME; }

// LD_PRELOAD for libfaketime. In the AddressSanitizer build the sanitizer's
// runtime is preloaded before it, as the runtime must come first.
inline std::string faketime_preload() {
#ifdef SHAPEGEN_TEST_PRELOAD_FIRST
    return std::string(SHAPEGEN_TEST_PRELOAD_FIRST) + ":" + faketime_library().string();
#else
    return faketime_library().string();
#endif
}

// The environment that holds a program's time of day at the given one (local
// time UTC). The time of day stands still, so that a loaded machine cannot
// move a run's start into the next hundredth, second or day between the
// program's start and its reading of the clock; the steady clock is left
// alone, so that waits and the tune keep their real timing.
inline std::map<std::string, std::string> pinned_clock(const std::string& time_of_day) {
    return {{"LD_PRELOAD", faketime_preload()},
            {"FAKETIME", "2024-03-01 " + time_of_day},
            {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
            {"TZ", "UTC"}};
}

inline void pin_clock(run_options& options, const std::string& time_of_day) {
    for (const auto& [name, value] : pinned_clock(time_of_day)) {
        options.environment[name] = value;
    }
}

// The 64000 palette indexes of the figure that a run started at the given
// time leaves on the screen.
inline std::string rendered_figure(const std::string& time_of_day) {
    run_options options;
    options.arguments = {"--time", time_of_day, "--raw"};
    const run_result result = run_program(shapegen_render_binary(), options);
    return result.exit_status == 0 ? result.standard_output : std::string();
}

}  // namespace screen_test
