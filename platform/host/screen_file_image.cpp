// The screen file's image in memory, its messages and the sequence lock of a
// mapped file, the same on every host. What a host does its own way (the
// guard around an access, the look at the file's size, the wait on the
// counter and the wake-up of its waiters) is in screen_file_access.h.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/host/screen_file.h"
#include "platform/host/screen_file_access.h"
#include "platform/host/screen_file_text.h"

static_assert(std::atomic_ref<std::uint32_t>::required_alignment <= 4);
static_assert(screen_file_counter_offset % 4 == 0);

namespace {

// The change counter: a sequence lock
//
// The counter is shared with other processes through the mapping and changed
// in place, atomically, as a u32 in the file's byte order (little-endian) on
// every host. On a big-endian host the native word holds the counter's bytes
// swapped: values go in and out through file_order, and the futex waits on
// the word as stored.

constexpr std::uint32_t file_order(std::uint32_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        return value;
    } else {
        return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
    }
}
static_assert(file_order(file_order(0x01020304)) == 0x01020304);

class stored_counter {
public:
    explicit stored_counter(const screen_mapping& mapping)
        : word_(*reinterpret_cast<std::uint32_t*>(mapping.bytes + screen_file_counter_offset)) {}

    std::uint32_t load(std::memory_order order) const { return file_order(word_.load(order)); }
    void store(std::uint32_t value, std::memory_order order) const {
        word_.store(file_order(value), order);
    }
    // Like atomic_ref's: on failure, expected becomes the counter's value.
    bool compare_exchange_weak(std::uint32_t& expected, std::uint32_t desired,
                               std::memory_order order) const {
        std::uint32_t stored = file_order(expected);
        const bool exchanged = word_.compare_exchange_weak(stored, file_order(desired), order);
        expected = file_order(stored);
        return exchanged;
    }

private:
    std::atomic_ref<std::uint32_t> word_;
};

void wait_while_counter_is(const screen_mapping& mapping, std::uint32_t value,
                           std::chrono::nanoseconds most) {
    wait_on_screen_counter(mapping, file_order(value), most);
}

// Makes the counter odd, from either parity: a file at rest may hold an odd
// value, left by writers that only incremented it.
std::uint32_t begin_change(const stored_counter& counter) {
    std::uint32_t seen = counter.load(std::memory_order_relaxed);
    while (!counter.compare_exchange_weak(seen, (seen + 1) | 1, std::memory_order_seq_cst)) {
    }
    // Nothing of the change is stored before the counter is odd.
    std::atomic_thread_fence(std::memory_order_release);
    return (seen + 1) | 1;
}

// Writes one change: store() between the two halves of the sequence lock.
template <typename Store>
bool write_change(screen_mapping& mapping, Store&& store) {
    const stored_counter counter(mapping);
    std::uint32_t begun = 0;
    bool counter_odd = false;
    const bool stored = guarded_access(mapping.bytes, [&] {
        begun = begin_change(counter);
        counter_odd = true;
        store();
    });
    // Even after a failed store the counter is made even where it can still
    // be reached, so that readers do not wait on it once the file is whole.
    const bool ended = counter_odd && guarded_access(mapping.bytes, [&] {
                           counter.store(begun + 1, std::memory_order_release);
                       });
    // A file shortened to part of a page raises no signal: what was stored
    // past its end is lost all the same.
    const bool whole = screen_file_is_whole(mapping);
    if (ended) {
        wake_screen_watchers(mapping);
    }
    return stored && ended && whole;
}

}  // namespace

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

bool write_screen_image(screen_mapping& mapping, const std::uint8_t* image) {
    return write_change(mapping, [&] {
        std::memcpy(mapping.bytes, image, screen_file_counter_offset);
        std::memcpy(mapping.bytes + screen_file_reserved_offset,
                    image + screen_file_reserved_offset,
                    screen_file_size - screen_file_reserved_offset);
    });
}

bool read_screen_video_mode(const screen_mapping& mapping, std::uint32_t& mode) {
    std::uint32_t stored = 0;
    const bool read = guarded_access(
        mapping.bytes, [&] { stored = read_u32_le(mapping.bytes + screen_file_mode_offset); });
    mode = stored;
    return read && screen_file_is_whole(mapping);
}

bool write_screen_change(screen_mapping& mapping, const screen_change& change) {
    return write_change(mapping, [&] {
        write_u32_le(mapping.bytes + screen_file_mode_offset, change.mode);
        if (change.palette != nullptr) {
            std::memcpy(mapping.bytes + screen_file_palette_offset, change.palette,
                        screen_file_palette_size);
        }
        if (change.pixels != nullptr) {
            std::memcpy(mapping.bytes + screen_file_pixels_offset, change.pixels,
                        screen_file_pixels_size);
        } else {
            std::memset(mapping.bytes + screen_file_pixels_offset, 0, screen_file_pixels_size);
        }
    });
}

screen_file_problem copy_screen_image(const screen_mapping& mapping, std::uint8_t* image,
                                      screen_reader& reader) {
    const stored_counter counter(mapping);
    bool waiting_on_odd = false;
    std::uint32_t odd_count = 0;
    auto odd_since = std::chrono::steady_clock::now();
    for (;;) {
        std::uint32_t before = 0;
        std::uint32_t after = 0;
        bool copied = false;
        const bool read = guarded_access(mapping.bytes, [&] {
            before = counter.load(std::memory_order_acquire);
            if ((before & 1) != 0 &&
                !(reader.resting_odd_known && reader.resting_odd_count == before)) {
                return;  // a writer is at work
            }
            std::memcpy(image, mapping.bytes, screen_file_size);
            std::atomic_thread_fence(std::memory_order_acquire);
            after = counter.load(std::memory_order_relaxed);
            copied = true;
        });
        if (!screen_file_is_whole(mapping)) {
            return screen_file_problem::wrong_size;
        }
        if (!read) {
            return screen_file_problem::unbacked;
        }
        if (copied) {
            if (after == before) {
                break;
            }
            continue;  // changed while it was copied
        }
        const auto now = std::chrono::steady_clock::now();
        if (!waiting_on_odd || before != odd_count) {
            waiting_on_odd = true;
            odd_count = before;
            odd_since = now;
        }
        const auto left = std::chrono::milliseconds(screen_odd_wait_ms) - (now - odd_since);
        if (left <= std::chrono::nanoseconds::zero()) {
            // Nobody is finishing this change: take the screen as it is.
            reader.resting_odd_known = true;
            reader.resting_odd_count = before;
            continue;
        }
        wait_while_counter_is(mapping, before, left);
    }
    return check_screen_header(image);
}

screen_file_problem wait_for_screen_change(const screen_mapping& mapping, std::uint32_t& count,
                                           int timeout_ms) {
    const stored_counter counter(mapping);
    const auto most = std::chrono::milliseconds(std::max(timeout_ms, 0));
    std::uint32_t now = 0;
    if (!guarded_access(mapping.bytes, [&] { now = counter.load(std::memory_order_acquire); }) ||
        !screen_file_is_whole(mapping)) {
        std::this_thread::sleep_for(most);
        return screen_file_problem::wrong_size;
    }
    if (now == count && timeout_ms > 0) {
        wait_while_counter_is(mapping, now, most);
        if (!guarded_access(mapping.bytes,
                            [&] { now = counter.load(std::memory_order_acquire); }) ||
            !screen_file_is_whole(mapping)) {
            return screen_file_problem::wrong_size;
        }
    }
    count = now;
    return screen_file_problem::none;
}
