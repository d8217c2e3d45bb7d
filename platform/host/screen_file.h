// The shared screen file: the whole state of a 320 x 200 display with 256
// colours, in a 64800-byte file that every program using it maps into memory.
// All integers in it are little-endian.
//
//   offset  size   content
//   0       8      magic "SGSCREEN"
//   8       4      format version 1 (u32)
//   12      4      video mode (u32): 3 the text screen, 19 the 320 x 200 mode
//   16      4      change counter (u32), a sequence lock: odd while a change
//                  of mode, palette or pixels is being written, even when done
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
    unbacked,       // 64800 bytes, but parts never written find no room on the file system
};

// A screen file mapped into memory (shared: every change is seen by every
// other program that maps the same file).
struct screen_mapping {
    std::uint8_t* bytes = nullptr;  // screen_file_size bytes, or nullptr
    int fd = -1;                    // the mapped file, kept open to check its size
};

// Checks the size, magic and version of a screen file image.
screen_file_problem check_screen_image(const std::uint8_t* bytes, std::size_t size);

// Fills a 64800-byte image: header, the given mode and change counter, the
// palette (768 bytes) and all-zero pixels.
void format_screen_image(std::uint8_t* bytes, std::uint32_t mode, std::uint32_t counter,
                         const std::uint8_t* palette);

// Maps an existing screen file, read-only or for writing. Never creates it.
// A path that names something else than a regular file (a FIFO, a socket, a
// device, a directory) is refused at once, without waiting for a writer or a
// device. For writing, the file's storage is reserved first where the file
// system can, so that no change can fail half-way for want of room: a file
// with unwritten parts on a full file system is unbacked, and left as it
// was. On a problem, message says what is wrong, naming the file.
screen_file_problem map_screen_file(const char* path, bool writable, screen_mapping& mapping,
                                    std::string& message);
void unmap_screen_file(screen_mapping& mapping);

// How long a run waits for another run to let go of the screen file.
inline constexpr int screen_lock_wait_ms = 10000;

// Takes the run's exclusive lock (flock) on a mapped screen file, waiting at
// most timeout_ms while another process holds it; false when it is still
// held then. The lock goes with the mapping. Readers take no lock and are
// never held up by it.
bool lock_screen_file(const screen_mapping& mapping, int timeout_ms);

// Has the file system store all 64800 bytes of an open screen file, so that
// nothing written to it later can fail for want of room: a full file system
// is found out before anything is changed. True also where the file system
// cannot reserve storage (it is then written without).
bool reserve_screen_storage(int fd);

// Every access to a mapping below survives the file being shortened under it
// (which would otherwise end the process with SIGBUS): it reports the problem
// instead. A file shortened and then written whole again in place is usable
// again.

// The video mode stored in a mapped screen; false when it cannot be read.
bool read_screen_video_mode(const screen_mapping& mapping, std::uint32_t& mode);

// One change of a mapped screen, written as a whole: readers see it all or
// not at all.
struct screen_change {
    std::uint32_t mode = 0;
    const std::uint8_t* palette = nullptr;  // 768 bytes, or nullptr: left as it is
    const std::uint8_t* pixels = nullptr;   // 64000 bytes, or nullptr: all zero
};

// Writes the change between the two halves of the sequence lock: the counter
// is made odd (from either parity), the change is stored, the counter is made
// even (one more) and the programs waiting for a change are woken. One writer
// at a time. False when the file is no longer a whole screen file (shortened
// before or during the change); the change is then lost.
bool write_screen_change(screen_mapping& mapping, const screen_change& change);

// Rewrites the whole screen but its change counter from a 64800-byte image,
// as one change, as write_screen_change does.
bool write_screen_image(screen_mapping& mapping, const std::uint8_t* image);

// What a reader keeps from one copy to the next.
struct screen_reader {
    // An odd counter that stayed as it was for a whole wait: a file left so by
    // a writer that only increments the counter, or one that died while
    // writing. It is copied without waiting again.
    bool resting_odd_known = false;
    std::uint32_t resting_odd_count = 0;
};

// How long a reader waits for an odd counter to move before it takes the
// screen as it is.
inline constexpr int screen_odd_wait_ms = 100;

// Copies the whole screen file (64800 bytes) into image, consistently: taken
// again until the counter was the same even value before and after the copy
// (an odd value that does not move for screen_odd_wait_ms is taken as it is).
// Returns wrong_size when the file has been shortened, unbacked when it is
// whole but a part of it cannot be mapped, wrong_magic or wrong_version when
// its header is no longer that of a screen file.
screen_file_problem copy_screen_image(const screen_mapping& mapping, std::uint8_t* image,
                                      screen_reader& reader);

// Why a mapped screen file that was whole has become unusable, as words that
// follow its name ("FILE: is no longer 64800 bytes").
std::string unusable_screen_reason(screen_file_problem problem);

// Waits until the change counter differs from count, at most timeout_ms, and
// sets count to the counter. A writer that wakes the waiters (as this program
// does) ends the wait at once; one that only changes the counter is noticed
// when the time is up, so a watcher passes about one display frame. Returns
// wrong_size (after waiting out the time) while the file is shortened.
screen_file_problem wait_for_screen_change(const screen_mapping& mapping, std::uint32_t& count,
                                           int timeout_ms);

// Little-endian u32 fields of an image in memory.
std::uint32_t read_u32_le(const std::uint8_t* bytes);
void write_u32_le(std::uint8_t* bytes, std::uint32_t value);
