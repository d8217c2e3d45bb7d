// The screen file on Windows: mapping files of every kind that is no screen,
// the changes under the sequence lock as a reader copies them, the run's
// lock, a file that its mapping keeps whole, and the run's display on it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/host/display_backend.h"
#include "platform/host/screen_file.h"
#include "windows/folder_test.h"

namespace {

namespace fs = std::filesystem;

// A whole, valid image with the default palette, from which the tests start or which they spoil in
// one place. An even counter means a file at rest, an odd one a change under way.
std::vector<std::uint8_t> screen_image(std::uint32_t mode, std::uint32_t counter) {
    std::vector<std::uint8_t> image(screen_file_size);
    format_screen_image(image.data(), mode, counter, default_palette());
    return image;
}

// Binary mode matters on Windows, where text mode would store each byte 10 as two bytes and change
// the size. Truncating lets a shorter image replace a longer one.
void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Reads through an ordinary file handle and not a mapping, so it shows what another program would
// get.
std::vector<std::uint8_t> bytes_on_disk(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ScreenFile : public FolderTest {};

TEST_F(ScreenFile, FilesThatAreNoScreenAreRefusedWithTheirMessages) {
    // Each spoiled image differs from a valid one in a single field, so the refusal can only come
    // from the check of that field.
    std::vector<std::uint8_t> wrong_magic = screen_image(text_video_mode, 0);
    wrong_magic[0] = 'X';
    std::vector<std::uint8_t> wrong_version = screen_image(text_video_mode, 0);
    write_u32_le(wrong_version.data() + screen_file_version_offset, 7);
    struct map_case {
        const char* name;
        std::optional<std::vector<std::uint8_t>> contents;  // no value: nothing there
        bool folder;
        screen_file_problem problem;
        std::string message;  // after "PATH: "
    };
    // Windows cannot map a file of 0 bytes, so the "empty" row gets its message only if the size
    // is looked at before the mapping is made.
    const map_case cases[] = {
        {"missing", std::nullopt, false, screen_file_problem::missing, "No such file or directory"},
        {"folder", std::nullopt, true, screen_file_problem::unreadable, "not a regular file"},
        {"short", std::vector<std::uint8_t>(10), false, screen_file_problem::wrong_size,
         "is 10 bytes, a screen file has 64800"},
        {"empty", std::vector<std::uint8_t>{}, false, screen_file_problem::wrong_size,
         "is 0 bytes, a screen file has 64800"},
        {"magic", wrong_magic, false, screen_file_problem::wrong_magic,
         "not a screen file (it does not start with \"SGSCREEN\")"},
        {"version", wrong_version, false, screen_file_problem::wrong_version,
         "screen file format version 7, only version 1 is known"},
        {"whole", screen_image(graphics_video_mode, 4), false, screen_file_problem::none, ""},
    };
    for (const map_case& c : cases) {
        // The row's name is also its file's name, so names must differ and be valid in a path.
        const std::string file = path(c.name);
        if (c.folder) fs::create_directory(file);
        if (c.contents) write_file(file, *c.contents);
        // Both ways of mapping must give the same answer. The unmap at the end of each round lets
        // the second start on a file that nothing holds.
        for (const bool writable : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (writable ? " for writing" : " read-only"));
            screen_mapping mapping;
            std::string message;
            EXPECT_EQ(map_screen_file(file.c_str(), writable, mapping, message), c.problem);
            if (c.problem == screen_file_problem::none) {
                EXPECT_NE(mapping.bytes, nullptr);
                std::uint32_t mode = 0;
                EXPECT_TRUE(read_screen_video_mode(mapping, mode));
                EXPECT_EQ(mode, graphics_video_mode);
            } else {
                EXPECT_EQ(message, file + ": " + c.message);
                // A refused file leaves no mapping behind, yet unmap_screen_file is still called
                // on it below and must accept that.
                EXPECT_EQ(mapping.bytes, nullptr);
            }
            unmap_screen_file(mapping);
        }
    }
}

// Writes through one mapping and reads through another of the same file. The rows build on each
// other: the third expects the palette that the second stored, so their order matters.
TEST_F(ScreenFile, ChangesAreWholeInTheFileAndInEveryOtherMapping) {
    const std::string file = path("screen");
    write_file(file, screen_image(text_video_mode, 0));
    screen_mapping writer;
    screen_mapping reader;
    std::string message;
    ASSERT_EQ(map_screen_file(file.c_str(), true, writer, message), screen_file_problem::none);
    ASSERT_EQ(map_screen_file(file.c_str(), false, reader, message), screen_file_problem::none);

    std::vector<std::uint8_t> pixels(screen_file_pixels_size);
    // The cast keeps the value modulo 256, so pixel 37 is 259 - 256 = 3. The pattern takes on all
    // 256 values before it repeats, which shows pixels that are shifted or left out.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::uint8_t> palette(screen_file_palette_size, 21);
    // A null palette keeps the one in the file, but null pixels clear the picture: the third row
    // follows one that drew pixels and expects zeros.
    struct change_case {
        const char* name;
        screen_change change;
        std::uint32_t counter_before;  // set in the file first (odd: left so by a writer)
        // An even counter rises by two, 0 to 2. An odd one rises by three, 7 to 10, so that it
        // ends even and has still moved past the next even value.
        std::uint32_t counter_after;
        const std::uint8_t* palette_after;
        bool pixels_after;  // the pixels above, else all zero
    };
    const change_case cases[] = {
        {"the mode, palette kept",
         {graphics_video_mode, nullptr, nullptr},
         0,
         2,
         default_palette(),
         false},
        {"palette and pixels",
         {graphics_video_mode, palette.data(), pixels.data()},
         2,
         4,
         palette.data(),
         true},
        {"from an odd counter", {text_video_mode, nullptr, nullptr}, 7, 10, palette.data(), false},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written straight into the mapping, without the steps of a change, to set up the counter
        // the row starts from, the odd one included.
        write_u32_le(writer.bytes + screen_file_counter_offset, c.counter_before);
        EXPECT_TRUE(write_screen_change(writer, c.change));
        std::vector<std::uint8_t> image(screen_file_size);
        // New for each row, so nothing learned about an odd counter in one row reaches the next.
        screen_reader copy_state;
        EXPECT_EQ(copy_screen_image(reader, image.data(), copy_state), screen_file_problem::none);
        EXPECT_EQ(read_u32_le(image.data() + screen_file_counter_offset), c.counter_after);
        EXPECT_EQ(read_u32_le(image.data() + screen_file_mode_offset), c.change.mode);
        EXPECT_TRUE(std::equal(c.palette_after, c.palette_after + screen_file_palette_size,
                               image.begin() + screen_file_palette_offset));
        // The comparison below runs to the end of the image, so it relies on the pixels being the
        // file's last part and on both vectors having exactly their size.
        const std::vector<std::uint8_t> zero(screen_file_pixels_size);
        EXPECT_TRUE(std::equal(image.begin() + screen_file_pixels_offset, image.end(),
                               (c.pixels_after ? pixels : zero).begin()));
        // Starts at the count before the change, so the wait finds a difference at once and needs
        // no time, and it must bring seen up to the new count.
        std::uint32_t seen = c.counter_before;
        EXPECT_EQ(wait_for_screen_change(reader, seen, 0), screen_file_problem::none);
        EXPECT_EQ(seen, c.counter_after);
    }
    unmap_screen_file(reader);
    unmap_screen_file(writer);
    // On the disk as in the mappings.
    const std::vector<std::uint8_t> stored = bytes_on_disk(file);
    ASSERT_EQ(stored.size(), screen_file_size);
    // The count the last row ended on.
    EXPECT_EQ(read_u32_le(stored.data() + screen_file_counter_offset), 10u);
    EXPECT_EQ(check_screen_image(stored.data(), stored.size()), screen_file_problem::none);
}

// An odd counter that never moves is what a writer leaves when it ends in the middle of a change.
// A reader must not wait for it for ever.
TEST_F(ScreenFile, AnOddCounterThatStaysIsTakenAsItIsAndAMoveEndsAWait) {
    const std::string file = path("screen");
    write_file(file, screen_image(graphics_video_mode, 5));
    screen_mapping mapping;
    std::string message;
    ASSERT_EQ(map_screen_file(file.c_str(), true, mapping, message), screen_file_problem::none);
    std::vector<std::uint8_t> image(screen_file_size);
    screen_reader reader;
    // The counter stays at 5, so the copy succeeds after all and the reader notes 5 as a count at
    // rest, which the next two checks look at.
    EXPECT_EQ(copy_screen_image(mapping, image.data(), reader), screen_file_problem::none);
    EXPECT_TRUE(reader.resting_odd_known);
    EXPECT_EQ(reader.resting_odd_count, 5u);
    // A change seen by a waiter that waits far longer than the test runs.
    std::uint32_t seen = 5;
    EXPECT_TRUE(write_screen_change(mapping, {text_video_mode, nullptr, nullptr}));
    // The change is already in the file when the wait begins: seen is 5 and the counter 8, by the
    // same step of three as 7 to 10 above. The wait must therefore return without using up its
    // time.
    EXPECT_EQ(wait_for_screen_change(mapping, seen, 60'000), screen_file_problem::none);
    EXPECT_EQ(seen, 8u);
    unmap_screen_file(mapping);
}

// The lock belongs to a mapping and not to the process, so two mappings in this one program can
// stand for two runs.
TEST_F(ScreenFile, OneRunHoldsTheLockAndTheFileStaysWholeWhileMapped) {
    const std::string file = path("screen");
    write_file(file, screen_image(text_video_mode, 0));
    screen_mapping first;
    screen_mapping second;
    std::string message;
    ASSERT_EQ(map_screen_file(file.c_str(), true, first, message), screen_file_problem::none);
    ASSERT_EQ(map_screen_file(file.c_str(), true, second, message), screen_file_problem::none);
    EXPECT_TRUE(lock_screen_file(first, 0));
    // A short wait that must run out, as first keeps its lock throughout.
    EXPECT_FALSE(lock_screen_file(second, 20));
    // The lock lies beyond the file's end: another program still reads the
    // whole file.
    EXPECT_EQ(bytes_on_disk(file).size(), screen_file_size);
    // Windows keeps a mapped file from being shortened.
    const HANDLE other =
        CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    LARGE_INTEGER shorter{};
    shorter.QuadPart = 100;
    // Moving the file pointer to byte 100 is allowed and changes nothing yet; it is SetEndOfFile
    // that would cut the file there, and that must fail while the mappings exist.
    EXPECT_TRUE(SetFilePointerEx(other, shorter, nullptr, FILE_BEGIN));
    EXPECT_FALSE(SetEndOfFile(other));
    CloseHandle(other);
    unmap_screen_file(first);
    // Succeeds without waiting, which shows that unmapping first also released its lock.
    EXPECT_TRUE(lock_screen_file(second, 0));
    unmap_screen_file(second);
    EXPECT_EQ(bytes_on_disk(file).size(), screen_file_size);
}

TEST_F(ScreenFile, TheRunsDisplayDrawsOnTheFileAndSetsItsModeBack) {
    const std::string file = path("screen");
    write_file(file, screen_image(text_video_mode, 0));
    // Has to be set before the display is asked for and opened, since this is how the display
    // learns which file to draw on.
    _putenv_s("SHAPEGEN_SCREEN", file.c_str());
    const display_backend* display = screen_file_display();
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(display->open());
    std::vector<std::uint8_t> pixels(screen_file_pixels_size, 9);
    std::vector<std::uint8_t> palette(screen_file_palette_size, 33);
    // Each step is one change of the file: the counter goes from 0 to 2 here, to 4 with present
    // and to 6 with restore.
    EXPECT_TRUE(display->set_graphics_mode(default_palette()));
    EXPECT_TRUE(display->present(pixels.data(), palette.data()));
    // Read while the display still has the file open, so drawing must reach other readers without
    // a close.
    std::vector<std::uint8_t> shown = bytes_on_disk(file);
    ASSERT_EQ(shown.size(), screen_file_size);
    EXPECT_EQ(read_u32_le(shown.data() + screen_file_mode_offset), graphics_video_mode);
    EXPECT_EQ(read_u32_le(shown.data() + screen_file_counter_offset), 4u);
    EXPECT_EQ(shown[screen_file_pixels_offset + 1234], 9);
    EXPECT_EQ(shown[screen_file_palette_offset + 100], 33);
    // Must also let go of the file: Windows refuses to truncate a mapped file, and the write of 64
    // bytes below does just that. The drawn pixel turns to 0 because going back to text mode
    // clears the picture.
    display->restore();
    shown = bytes_on_disk(file);
    EXPECT_EQ(read_u32_le(shown.data() + screen_file_mode_offset), text_video_mode);
    EXPECT_EQ(read_u32_le(shown.data() + screen_file_counter_offset), 6u);
    EXPECT_EQ(shown[screen_file_pixels_offset + 1234], 0);

    // A file that is no screen file cannot show the mode.
    write_file(file, std::vector<std::uint8_t>(64));
    EXPECT_FALSE(display->open());
    // The environment belongs to the process and outlives the test, so the name of this test's
    // file is taken out again.
    _putenv_s("SHAPEGEN_SCREEN", "");
}

}  // namespace
