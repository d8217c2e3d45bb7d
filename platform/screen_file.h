// The shared screen file: the whole state of a 320 x 200 display with 256
// colours, in a 64800-byte file that every program using it maps into memory.
// All integers in it are little-endian.
//
//   offset  size   content
//   0       8      magic "SGSCREEN"
//   8       4      format version 1 (u32)
//   12      4      video mode (u32): 3 the text screen, 19 the 320 x 200 mode
//   16      4      change counter (u32), atomically incremented after each
//                  change of mode, palette or pixels
//   20      12     zero
//   32      768    palette: 256 x (red, green, blue), each 0..63
//   800     64000  pixels: palette indexes, row by row, 320 to a row
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr char screen_file_magic[8] = {'S', 'G', 'S', 'C', 'R', 'E', 'E', 'N'};
inline constexpr std::uint32_t screen_file_version = 1;

inline constexpr std::uint32_t text_video_mode = 3;
inline constexpr std::uint32_t graphics_video_mode = 19;

inline constexpr std::size_t screen_file_magic_offset = 0;
inline constexpr std::size_t screen_file_version_offset = 8;
inline constexpr std::size_t screen_file_mode_offset = 12;
inline constexpr std::size_t screen_file_counter_offset = 16;
inline constexpr std::size_t screen_file_reserved_offset = 20;
inline constexpr std::size_t screen_file_palette_offset = 32;
inline constexpr std::size_t screen_file_pixels_offset = 800;
inline constexpr std::size_t screen_file_palette_size = 256 * 3;
inline constexpr std::size_t screen_file_pixels_size = 320 * 200;
inline constexpr std::size_t screen_file_size = 64800;

static_assert(screen_file_palette_offset + screen_file_palette_size == screen_file_pixels_offset);
static_assert(screen_file_pixels_offset + screen_file_pixels_size == screen_file_size);

// Why a file cannot serve as a screen.
enum class screen_file_problem {
    none,
    missing,        // no such file
    unreadable,     // cannot be opened (permissions, a directory, ...) or mapped
    wrong_size,     // not 64800 bytes
    wrong_magic,    // does not start with "SGSCREEN"
    wrong_version,  // a format version other than 1
};

// A screen file mapped into memory (shared: every change is seen by every
// other program that maps the same file).
struct screen_mapping {
    std::uint8_t* bytes = nullptr;  // screen_file_size bytes, or nullptr
    bool writable = false;
};

// Checks the size, magic and version of a screen file image.
screen_file_problem check_screen_image(const std::uint8_t* bytes, std::size_t size);

// Fills a 64800-byte image: header, the given mode and change counter, the
// palette (768 bytes) and all-zero pixels.
void format_screen_image(std::uint8_t* bytes, std::uint32_t mode, std::uint32_t counter,
                         const std::uint8_t* palette);

// Maps an existing screen file, read-only or for writing. Never creates it.
// On a problem, message says what is wrong, naming the file.
screen_file_problem map_screen_file(const char* path, bool writable, screen_mapping& mapping,
                                    std::string& message);
void unmap_screen_file(screen_mapping& mapping);

// Makes a screen file (permissions 0600) in the given mode; graphics mode
// comes with the default palette, every mode with zero pixels. An existing
// file is left alone and reported unless replace is set; a replaced screen
// file keeps counting changes, so that programs watching it redraw.
bool create_screen_file(const char* path, std::uint32_t mode, bool replace, std::string& message);

// The fields of a mapped screen.
std::uint32_t screen_video_mode(const screen_mapping& mapping);
void set_screen_video_mode(screen_mapping& mapping, std::uint32_t mode);
std::uint8_t* screen_file_palette(const screen_mapping& mapping);
std::uint8_t* screen_file_pixels(const screen_mapping& mapping);

// The change counter, read with acquire ordering: what was stored before the
// increment that produced this value is visible after reading it.
std::uint32_t screen_change_count(const screen_mapping& mapping);
// Increments the change counter atomically (release ordering), after a change
// of mode, palette or pixels, and wakes the programs waiting for a change.
void note_screen_change(screen_mapping& mapping);

// Waits until the change counter differs from seen, at most timeout_ms.
// Returns the counter. A writer that wakes the waiters (as this program does)
// ends the wait at once; one that only increments the counter is noticed when
// the time is up, so a watcher passes about one display frame.
std::uint32_t wait_for_screen_change(const screen_mapping& mapping, std::uint32_t seen,
                                     int timeout_ms);

// Little-endian u32 fields of an image in memory.
std::uint32_t read_u32_le(const std::uint8_t* bytes);
void write_u32_le(std::uint8_t* bytes, std::uint32_t value);
