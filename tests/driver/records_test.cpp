// The exchange records through the real binary: what RETURN.DTA and
// CONTROL.DTA hold after a run, for the record contents and file states that
// the controller can leave behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "driver/run_fixture.h"

namespace {

constexpr std::size_t record_size = 1024;

struct record_case {
    const char* name;
    std::optional<std::string> return_file;  // nullopt: missing
    bool check_flag_set;
    bool alarm;
};

std::string zero_counters(std::string bytes) {
    for (std::size_t i = 6; i < 14 && i < bytes.size(); ++i) bytes[i] = 0;
    if (bytes.size() < record_size) bytes.resize(record_size, '\0');
    return bytes;
}

TEST(Records, RunPathAndRecordsFollowTheReturnRecord) {
    const record_case cases[] = {
        {"missing RETURN.DTA", std::nullopt, false, false},
        {"empty RETURN.DTA", std::string(), false, false},
        {"check_flag 0, counters far over", return_record_bytes(0, 90000, 90000), false, false},
        {"check_flag 1, counters just under", return_record_bytes(1, 7999, 8000), true, false},
        {"check_flag -1, counters just under", return_record_bytes(-1, 7999, 8000), true, false},
        {"check_flag 256, counters just under", return_record_bytes(256, 7999, 8000), true, false},
        {"negative counters", return_record_bytes(-1, -2147483647 - 1, -5), true, false},
        {"counter_a 8000 fires", return_record_bytes(1, 8000, 0), true, true},
        {"counter_b 8001 fires", return_record_bytes(1, 0, 8001), true, true},
        {"largest counters fire", return_record_bytes(-1, 2147483647, 2147483647), true, true},
        {"short file: 10 bytes, counter_a 8000", return_record_bytes(-1, 8000, 0, 10), true, true},
        {"long file: 2000 bytes, alarm", return_record_bytes(-1, 0, 9000, 2000), true, true},
        {"long file: 2000 bytes, figure", return_record_bytes(-1, 0, 8000, 2000), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        if (c.return_file) write_file(directory / "RETURN.DTA", *c.return_file);
        write_file(directory / "screen", screen_test::screen_image(3));
        const std::string screen_before = read_file(directory / "screen");

        const run_result result = run_shapegen_in(directory);
        EXPECT_EQ(result.exit_status, 0) << result.standard_output;
        EXPECT_EQ(result.standard_output, "");

        const std::string control = read_file(directory / "CONTROL.DTA");
        EXPECT_EQ(control.size(), record_size);
        EXPECT_EQ(control.substr(0, 20), control_record_bytes(c.check_flag_set, c.alarm));
        EXPECT_EQ(control.substr(std::min<std::size_t>(20, control.size())),
                  std::string(record_size - 20, '\0'));

        const std::string original = c.return_file.value_or("");
        const std::string expected_return = c.alarm ? zero_counters(original) : original;
        EXPECT_TRUE(std::filesystem::exists(directory / "RETURN.DTA"));
        EXPECT_EQ(read_file(directory / "RETURN.DTA"), expected_return);

        // The alarm path never touches the display; the figure path leaves a
        // text-mode start in text mode, which clears the pixels.
        const std::string screen_after = read_file(directory / "screen");
        if (c.alarm) {
            EXPECT_EQ(screen_after, screen_before);
        } else {
            EXPECT_EQ(
                screen_test::get_u32(read_file(directory / "screen"), screen_test::mode_offset),
                3U);
            EXPECT_EQ(screen_after.substr(800), std::string(64000, '\0'));
        }
    }
}

TEST(Records, ControlRecordReplacesOnlyTheFirst1024Bytes) {
    temp_dir directory;
    std::string old_control(3000, '\x5A');
    write_file(directory / "CONTROL.DTA", old_control);

    const run_result result = run_shapegen_in(directory);
    ASSERT_EQ(result.exit_status, 0) << result.standard_output;

    const std::string control = read_file(directory / "CONTROL.DTA");
    ASSERT_EQ(control.size(), 3000U);
    EXPECT_EQ(control.substr(0, 20), control_record_bytes(false, false));
    EXPECT_EQ(control.substr(20, record_size - 20), std::string(record_size - 20, '\0'));
    EXPECT_EQ(control.substr(record_size), old_control.substr(record_size));
}

struct read_only_case {
    const char* name;
    const char* read_only_file;
    std::string return_file;
    const char* expected_output;  // empty: a normal run
};

TEST(Records, ReadOnlyFiles) {
    const std::string report = "\r\nPath/File access error in module SHAPEGEN at address ";
    const read_only_case cases[] = {
        {"read-only RETURN.DTA, figure path", "RETURN.DTA", return_record_bytes(1, 7999, 0), ""},
        {"read-only RETURN.DTA, alarm path", "RETURN.DTA", return_record_bytes(1, 8000, 0),
         "report"},
        {"read-only CONTROL.DTA", "CONTROL.DTA", return_record_bytes(0, 0, 0), "report"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        write_file(directory / "RETURN.DTA", c.return_file);
        const std::string old_control(1500, '\x33');
        if (std::string(c.read_only_file) == "CONTROL.DTA") {
            write_file(directory / "CONTROL.DTA", old_control);
        }
        write_file(directory / "screen", screen_test::screen_image(3));
        std::filesystem::permissions(directory / c.read_only_file,
                                     std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
        run_options options;
        options.in_child = run_unprivileged_in(directory.path());

        const run_result result = run_shapegen_in(directory, options);
        EXPECT_EQ(read_file(directory / "RETURN.DTA"), c.return_file);
        if (std::string(c.expected_output).empty()) {
            EXPECT_EQ(result.exit_status, 0) << result.standard_output;
            EXPECT_EQ(result.standard_output, "");
            EXPECT_EQ(read_file(directory / "CONTROL.DTA").substr(0, 20),
                      control_record_bytes(true, false));
            continue;
        }
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.standard_output.rfind(report, 0), 0U) << result.standard_output;
        if (std::string(c.read_only_file) == "CONTROL.DTA") {
            EXPECT_EQ(read_file(directory / "CONTROL.DTA"), old_control);
        } else {
            // The rewrite fails before the tune starts and before any control record.
            EXPECT_FALSE(std::filesystem::exists(directory / "CONTROL.DTA"));
            EXPECT_LT(result.elapsed_seconds, 2.0);
        }
    }
}

}  // namespace
