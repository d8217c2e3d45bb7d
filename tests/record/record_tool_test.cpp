// shapegen-record through the real binary: records written byte by byte at
// the offsets of docs/records.md, shown, changed and made under the run's
// locks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "driver/records.h"
#include "support/conventions.h"
#include "support/json_reader.h"
#include "support/process.h"
#include "support/record_bytes.h"

namespace {

#if defined(__SANITIZE_THREAD__)
// Drives the shapegen-record binary in a temporary directory and judges it from outside: its exit
// status, its two output streams and the bytes it leaves in the files. Most tests walk a table
// whose rows give a starting file, the arguments and the expected end; image and pattern build the
// bytes, and json_member takes one field out of JSON output. Status 0 means done, 1 that the work
// could not be done, 2 a command line that was refused. Tests that need a changed child, such as a
// full disk or a closed stream, fill in run_options themselves instead of calling record_tool.
constexpr bool thread_sanitizer_build = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The inner #if is separate because a preprocessor without __has_feature cannot parse the call,
// not even behind a defined() check on the same line.
constexpr bool thread_sanitizer_build = true;
#else
constexpr bool thread_sanitizer_build = false;
#endif
#else
constexpr bool thread_sanitizer_build = false;
#endif

// The directory becomes the tool's working directory, so a bare RETURN.DTA in the arguments, or a
// default file name, means the one in there. The call returns once the tool has ended, so the
// files can be read straight away.
run_result record_tool(const temp_dir& directory, std::vector<std::string> arguments) {
    run_options options;
    options.arguments = std::move(arguments);
    options.directory = directory.path();
    return run_program(SHAPEGEN_RECORD_BINARY, options);
}

// A record image: the given bytes at the given offsets, zero elsewhere.
struct placed_bytes {
    std::size_t offset;
    // In file order, so a number is given lowest byte first: 8001 is 41 1F 00 00. A value with a
    // zero byte in it needs the std::string constructor with a length, as a plain literal would
    // end at that zero.
    std::string bytes;
};

// Later pieces overwrite earlier ones where they overlap. A piece has to lie wholly inside the
// size: one that starts beyond the end throws, and one that runs over the end makes the image
// longer.
std::string image(std::size_t size, const std::vector<placed_bytes>& placed) {
    std::string bytes(size, '\0');
    for (const auto& piece : placed) {
        bytes.replace(piece.offset, piece.bytes.size(), piece.bytes);
    }
    return bytes;
}

// A recognisable byte pattern for the bytes no field names.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // Byte 0 is 11, byte 1 is 48, byte 6 is 233. The values repeat only every 251 bytes, which
    // does not divide 1024, so bytes moved by a whole record still show as a difference. A shorter
    // pattern is the beginning of a longer one.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 37 + 11) % 251);
    return bytes;
}

// The JSON text of a member (a number, a string with its quotes and escapes,
// an array with its brackets, true or false) of the one JSON object that the
// output holds: "(not one JSON object: ...)" when it holds anything else,
// "(no NAME)" when the object has no such member.
std::string json_member(const std::string& output, const std::string& name) {
    std::string error;
    const std::optional<json_value> object = read_json(output, &error);
    // A failure comes back as text instead of ending the test, so the caller's EXPECT_EQ prints it
    // beside the expected value. The error stays empty when the text was good JSON but not an
    // object.
    if (!object || object->type != json_value::kind::object) {
        std::string refused = "(not one JSON object: ";
        refused += error.empty() ? "another kind of value" : error;
        refused += ')';
        return refused;
    }
    if (const json_value* member = object->member(name)) return member->text;
    std::string missing = "(no ";
    missing += name;
    missing += ')';
    return missing;
}

using members = std::vector<std::pair<std::string, std::string>>;

// The file's inode number, 0 when it is missing: the same one afterwards
// means the file was changed in place, not replaced.
ino_t inode_of(const std::filesystem::path& path) {
    struct stat status {};
    // stat follows symbolic links, so for a link this is the number of the file it points to.
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// The rows pin the alarm rule from both sides. The check is on for any check_flag but 0 (1 and
// -32768 count as well as -1); then counter_a sounds the alarm from 8000 on, counter_b only above
// 8000. So 7999 with 8000 gives a figure, while 8000 in counter_a or 8001 in counter_b gives the
// alarm. The counters are compared as signed numbers, so negative ones stay under the limit.
TEST(RecordShow, JsonGivesEveryFieldAsTheRunReadsIt) {
    struct show_case {
        const char* name;
        const char* file;
        // Tells a missing file from an empty one; when false, bytes is not used.
        bool exists;
        std::string bytes;
        // Only the members that the row is about; those it leaves out are not checked.
        members expected;
    };
    // 1024 + 976 = 2000 bytes, the length that the long row expects.
    const std::string long_tail = pattern(976);
    // The short rows cut the record at chosen places. Two bytes of flag, four that no field names
    // and four of counter_a make 10, so counter_a is just complete. In the 12-byte row the file
    // ends after 41 1F, the lower half of counter_b; with zeros above it this is 0x00001F41, or
    // 8001. In the tag row the byte E9 comes out as the character U+00E9, which takes two bytes in
    // UTF-8.
    const show_case cases[] = {
        {"missing return record: zero, no file",
         "RETURN.DTA",
         false,
         {},
         {{"exists", "false"},
          {"length", "0"},
          {"bytes_beyond_1024", "0"},
          {"check_flag", "0"},
          {"counter_a", "0"},
          {"counter_b", "0"},
          {"return_tag", "\"\\u0000\\u0000\\u0000\\u0000\""},
          {"limit_check", "false"},
          {"next_run", "\"figure\""}}},
        {"empty return record",
         "RETURN.DTA",
         true,
         "",
         {{"exists", "true"}, {"length", "0"}, {"check_flag", "0"}, {"next_run", "\"figure\""}}},
        {"10 bytes: counter_a whole, the rest zero",
         "RETURN.DTA",
         true,
         little_endian_16(-1) + "\x01\x02\x03\x04" + little_endian_32(8000),
         {{"length", "10"},
          {"bytes_beyond_1024", "0"},
          {"check_flag", "-1"},
          {"counter_a", "8000"},
          {"counter_b", "0"},
          {"limit_check", "true"},
          {"next_run", "\"alarm\""}}},
        {"12 bytes: counter_b's upper half zero-filled",
         "RETURN.DTA",
         true,
         little_endian_16(1) + std::string(8, '\0') + "\x41\x1F",
         {{"length", "12"},
          {"check_flag", "1"},
          {"counter_a", "0"},
          {"counter_b", "8001"},
          {"next_run", "\"alarm\""}}},
        {"2000 bytes: only the first 1024 count",
         "RETURN.DTA",
         true,
         image(1024, {{0, little_endian_16(-1)},
                      {6, little_endian_32(7999)},
                      {10, little_endian_32(8000)}}) +
             long_tail,
         {{"length", "2000"},
          {"bytes_beyond_1024", "976"},
          {"counter_a", "7999"},
          {"counter_b", "8000"},
          {"next_run", "\"figure\""}}},
        {"16- and 32-bit edges, check off: no alarm whatever the counters",
         "RETURN.DTA",
         true,
         image(1024, {{0, little_endian_16(0)},
                      {6, little_endian_32(INT32_MAX)},
                      {10, little_endian_32(INT32_MIN)}}),
         {{"check_flag", "0"},
          {"counter_a", "2147483647"},
          {"counter_b", "-2147483648"},
          {"limit_check", "false"},
          {"next_run", "\"figure\""}}},
        {"check_flag -32768, negative counters never fire",
         "RETURN.DTA",
         true,
         image(1024, {{0, little_endian_16(INT16_MIN)},
                      {6, little_endian_32(-8000)},
                      {10, little_endian_32(-1)}}),
         {{"check_flag", "-32768"},
          {"counter_a", "-8000"},
          {"counter_b", "-1"},
          {"limit_check", "true"},
          {"next_run", "\"figure\""}}},
        {"return_tag: printable, control and high bytes",
         "RETURN.DTA",
         true,
         image(1024, {{0, little_endian_16(INT16_MAX)}, {26, std::string("A\"\x07\xE9", 4)}}) +
             "\x7F",
         {{"check_flag", "32767"},
          {"return_tag", "\"A\\\"\\u0007\xC3\xA9\""},
          {"length", "1025"},
          {"bytes_beyond_1024", "1"}}},
        {"the unnamed bytes do not show through",
         "RETURN.DTA",
         true,
         [] {
             // Starts with pattern in all 1024 bytes and then puts known values into the named
             // fields only. Bytes 2 to 5, 14 to 25 and 30 onwards keep the pattern, so a field
             // read at a wrong offset or width gives a wrong value.
             std::string bytes = pattern(1024);
             bytes.replace(0, 2, little_endian_16(0));
             // counter_a and counter_b lie side by side at 6 and 10, so one replacement of 8 bytes
             // sets both.
             bytes.replace(6, 8, little_endian_32(5) + little_endian_32(6));
             bytes.replace(26, 4, "TAG1");
             return bytes;
         }(),
         {{"check_flag", "0"}, {"counter_a", "5"}, {"counter_b", "6"}, {"return_tag", "\"TAG1\""}}},
        {"control record after the alarm path",
         "CONTROL.DTA",
         true,
         image(1024, {{0, little_endian_32(8010)},
                      {4, little_endian_16(500)},
                      {8, little_endian_16(-1)},
                      {10, "\x02\x03\x03\x03"},
                      {14, little_endian_16(-1)}}),
         {{"record", "\"control\""},
          {"reported_limit", "8010"},
          {"control_word_1", "500"},
          {"control_word_2", "0"},
          {"control_word_3", "-1"},
          {"control_codes", "[2,3,3,3]"},
          {"alarm_flag", "-1"},
          {"control_word_4", "0"},
          {"control_word_5", "0"}}},
        {"control record edges, and a long file",
         "CONTROL.DTA",
         true,
         image(3000, {{0, little_endian_32(INT32_MIN)},
                      {4, little_endian_16(INT16_MAX)},
                      {6, little_endian_16(INT16_MIN)},
                      {10, std::string("\xFF\x00\x80\x7F", 4)},
                      {14, little_endian_16(5)},
                      {16, little_endian_16(-2)},
                      {18, little_endian_16(1)}}),
         {{"length", "3000"},
          {"bytes_beyond_1024", "1976"},
          {"reported_limit", "-2147483648"},
          {"control_word_1", "32767"},
          {"control_word_2", "-32768"},
          {"control_codes", "[255,0,128,127]"},
          {"alarm_flag", "5"},
          {"control_word_4", "-2"},
          {"control_word_5", "1"}}},
        {"missing control record",
         "CONTROL.DTA",
         false,
         {},
         {{"exists", "false"}, {"alarm_flag", "0"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        // Rows without a file leave the directory empty, and show must still succeed, reading
        // zeros.
        if (c.exists) write_file(directory / c.file, c.bytes);
        const run_result result = record_tool(directory, {"show", "--json", c.file});
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
        const std::string& line = result.standard_output;
        // The first newline has to be the last byte, so a second line or any text after the
        // newline fails.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
        EXPECT_EQ(json_member(line, "file"), std::string("\"") + c.file + "\"");
        for (const auto& [name, value] : c.expected) {
            EXPECT_EQ(json_member(line, name), value) << name << " in " << line;
        }
        // Checked in both directions: a show must not make the missing file, nor remove one that
        // is there. The comparison of contents below takes in the bytes beyond 1024 as well.
        EXPECT_EQ(std::filesystem::exists(directory / c.file), c.exists) << "never created";
        if (c.exists) {
            EXPECT_EQ(read_file(directory / c.file), c.bytes) << "never changed";
        }
    }
}

// The text form, with the sentence under each table that puts the record into words. Without a
// file name show takes RETURN.DTA and then CONTROL.DTA, and a missing one is reported but is no
// failure.
TEST(RecordShow, TheTableNamesTheFieldsAndWhatTheNextRunDoes) {
    struct text_case {
        const char* name;
        std::vector<std::string> arguments;
        // Files to write first, by name. A default file left out here is the missing-file case.
        std::vector<std::pair<const char*, std::string>> files;
        // Lines that must appear somewhere in the output; their order and the lines between them
        // are not checked.
        std::vector<std::string> expected_lines;
    };
    // The control record's last line depends on what the run left in it. The row with
    // reported_limit 10 and a clear flag reads as a figure with the check off, the one with 8010
    // and a flag of -1 as an alarm with the check on. A flag of 1 is neither, and the tool says so
    // instead of choosing. In the tag OK\! the backslash is printed doubled, so that it cannot be
    // taken for the start of an escape.
    const text_case cases[] = {
        {"both default files, the return record short, the control record missing",
         {"show"},
         {{"RETURN.DTA", little_endian_16(-1) + std::string(4, '\0') + little_endian_32(9000)}},
         {"RETURN.DTA: return record, 10 bytes (read as 1024: zero bytes from byte 10 on)",
          "  offset  width  field           value", "       0      2  check_flag      -1",
          "       6      4  counter_a       9000", "      10      4  counter_b       0",
          "      26      4  return_tag      \"\\x00\\x00\\x00\\x00\"",
          "  limit check on, counter_a 9000 is 8000 or more: the next run sounds the alarm",
          "CONTROL.DTA: control record, missing (shown as 1024 zero bytes)",
          "       0      4  reported_limit  0", "      10      4  control_codes   00 00 00 00",
          "      14      2  alarm_flag      0 (clear)", "  no run has written it yet"}},
        {"counter_b over the limit",
         {"show", "RETURN.DTA"},
         {{"RETURN.DTA",
           image(1024, {{0, little_endian_16(3)}, {10, little_endian_32(8001)}, {26, "OK\\!"}})}},
         {"RETURN.DTA: return record, 1024 bytes", "      26      4  return_tag      \"OK\\\\!\"",
          "  limit check on, counter_b 8001 is more than 8000: the next run sounds the alarm"}},
        {"under the limit, and a long control record",
         {"show", "RETURN.DTA", "CONTROL.DTA"},
         {{"RETURN.DTA", image(1024, {{0, little_endian_16(-1)},
                                      {6, little_endian_32(7999)},
                                      {10, little_endian_32(8000)}})},
          {"CONTROL.DTA", image(1030, {{0, little_endian_32(10)}, {10, "\x02\x03\x03\x03"}})}},
         {"  limit check on, counter_a under 8000 and counter_b not over 8000: the next run draws "
          "a figure",
          "CONTROL.DTA: control record, 1030 bytes (only the first 1024 are read; 6 bytes beyond)",
          "  the run that wrote it drew a figure, with the limit check off"}},
        {"limit check off; control record after the alarm",
         {"show", "RETURN.DTA", "CONTROL.DTA"},
         {{"RETURN.DTA", image(1024, {{6, little_endian_32(8000)}})},
          {"CONTROL.DTA", image(1024, {{0, little_endian_32(8010)}, {14, little_endian_16(-1)}})}},
         {"  limit check off: the next run draws a figure",
          "      14      2  alarm_flag      -1 (set)",
          "  the run that wrote it sounded the alarm, with the limit check on"}},
        {"alarm_flag neither set nor clear",
         {"show", "CONTROL.DTA"},
         {{"CONTROL.DTA", image(1024, {{14, little_endian_16(1)}})}},
         {"      14      2  alarm_flag      1", "  alarm_flag 1 is neither set nor clear"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        for (const auto& [file, bytes] : c.files) write_file(directory / file, bytes);
        const run_result result = record_tool(directory, c.arguments);
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
        for (const auto& line : c.expected_lines) {
            // The added newline makes the expected text reach the end of its line, so a value of
            // 80 cannot pass for 8, nor a sentence with more words after it.
            EXPECT_NE(result.standard_output.find(line + "\n"), std::string::npos)
                << "missing line: " << line << "\nin:\n"
                << result.standard_output;
        }
    }
}

// The last part of the path decides, in upper or lower case, and --kind goes before it. A name
// that tells nothing is a usage error, since the same bytes mean different fields in the two
// records.
TEST(RecordShow, TheKindComesFromTheNameOrFromKind) {
    struct kind_case {
        const char* name;
        std::string path;
        std::vector<std::string> options;
        int exit_status;
        // Null where the command line is refused; then the test looks for silence on standard
        // output and the hint on standard error instead.
        const char* record;  // the "record" member, when shown
    };
    const kind_case cases[] = {
        {"lower case", "return.dta", {}, 0, "\"return\""},
        {"mixed case in a directory", "sub/Control.Dta", {}, 0, "\"control\""},
        {"another name needs --kind", "saved.bin", {}, 2, nullptr},
        {"--kind return", "saved.bin", {"--kind", "return"}, 0, "\"return\""},
        {"--kind=control overrides the name", "RETURN.DTA", {"--kind=control"}, 0, "\"control\""},
        {"--kind must be return or control", "RETURN.DTA", {"--kind", "both"}, 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        // The directory must exist for the sub/ row, because a path without its directory is an
        // error while a missing file is not. No record is written in this test at all: the kind is
        // settled from the arguments alone.
        std::filesystem::create_directory(directory / "sub");
        std::vector<std::string> arguments = {"show", "--json"};
        // The options go between the command and the path, in both spellings: --kind return as two
        // arguments and --kind=control as one.
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(c.path);
        const run_result result = record_tool(directory, arguments);
        EXPECT_EQ(result.exit_status, c.exit_status) << result.standard_error;
        if (c.record != nullptr) {
            EXPECT_EQ(json_member(result.standard_output, "record"), c.record);
        } else {
            EXPECT_EQ(result.standard_output, "");
            EXPECT_NE(result.standard_error.find("Try 'shapegen-record --help'."),
                      std::string::npos)
                << result.standard_error;
        }
    }
}

// The expected file is worked out from the old one, so every byte that no assignment names is
// checked too, before and beyond the 1024 bytes of the record.
TEST(RecordSet, ChangesOnlyTheNamedFieldsInPlace) {
    struct set_case {
        const char* name;
        const char* file;
        bool exists;
        // Also the starting point of the expected bytes; it stays empty for the missing file.
        std::string before;  // the file as it stands
        // Everything that follows the file name, so the row with --kind also shows that an option
        // is accepted after FILE.
        std::vector<std::string> assignments;
        // Has to name every field that the assignments touch, each with its full width, or the
        // comparison fails.
        std::vector<placed_bytes> changed;  // the bytes that differ afterwards
    };
    const std::string long_record = pattern(2000);
    const set_case cases[] = {
        {"missing file: made as 1024 zero bytes",
         "RETURN.DTA",
         false,
         "",
         {"check_flag=-1", "counter_a=8000"},
         {{0, little_endian_16(-1)}, {6, little_endian_32(8000)}}},
        {"short file grows to one record, its bytes kept",
         "RETURN.DTA",
         true,
         pattern(9),
         {"counter_b=-2147483648"},
         {{10, little_endian_32(INT32_MIN)}}},
        {"long file: the bytes beyond 1024 stay",
         "RETURN.DTA",
         true,
         long_record,
         {"check_flag=32767", "counter_a=+2147483647", "counter_b=0", "return_tag=AB\\x00\\\\"},
         {{0, little_endian_16(INT16_MAX)},
          {6, little_endian_32(INT32_MAX)},
          {10, little_endian_32(0)},
          {26, std::string("AB\0\\", 4)}}},
        {"16-bit low edge",
         "RETURN.DTA",
         true,
         long_record.substr(0, 1024),
         {"check_flag=-32768"},
         {{0, little_endian_16(INT16_MIN)}}},
        {"control record fields and flag names",
         "CONTROL.DTA",
         true,
         long_record.substr(0, 1024),
         {"alarm_flag=set", "control_codes=02 03 03 03", "reported_limit=8010",
          "control_word_3=-1"},
         {{14, little_endian_16(-1)},
          {10, "\x02\x03\x03\x03"},
          {0, little_endian_32(8010)},
          {8, little_endian_16(-1)}}},
        {"alarm_flag clear, control_codes packed",
         "control.dta",
         true,
         long_record.substr(0, 1024),
         {"alarm_flag=clear", "control_codes=ff00807F", "control_word_5=-32768"},
         {{14, little_endian_16(0)},
          {10, std::string("\xFF\x00\x80\x7F", 4)},
          {18, little_endian_16(INT16_MIN)}}},
        {"--kind for another name",
         "next.rec",
         true,
         long_record.substr(0, 1024),
         {"--kind", "return", "counter_a=1"},
         {{6, little_endian_32(1)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        if (c.exists) write_file(directory / c.file, c.before);
        // Taken before the run, to be compared afterwards; a file replaced by a new one under the
        // same name would get another number.
        const ino_t inode = inode_of(directory / c.file);
        std::vector<std::string> arguments = {"set", c.file};
        arguments.insert(arguments.end(), c.assignments.begin(), c.assignments.end());
        const run_result result = record_tool(directory, arguments);
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
        EXPECT_EQ(result.standard_error, "");
        std::string expected = c.before;
        // Only ever grows: a file of 9 bytes becomes 1024 with zeros at its end, one of 2000 keeps
        // its length.
        if (expected.size() < 1024) expected.resize(1024, '\0');
        for (const auto& piece : c.changed) {
            expected.replace(piece.offset, piece.bytes.size(), piece.bytes);
        }
        EXPECT_EQ(read_file(directory / c.file), expected);
        if (c.exists) {
            EXPECT_EQ(inode_of(directory / c.file), inode) << "changed in place";
        }
    }
}

// Each refusal has to come before the first write. The row with check_flag=-1 ahead of
// counter_b=8e3 tests the order: if values were stored as they are read, the good one would
// already be in the file.
TEST(RecordSet, RefusesBadValuesAndWritesNothing) {
    struct refusal_case {
        const char* name;
        const char* file;
        std::vector<std::string> assignments;
        // A part of the message, enough to tell the reasons apart.
        const char* message;
    };
    // The edges lie one step outside each width: 2147483648 and -2147483649 for 32 bits, 32768 and
    // -32769 for 16. A number too long even for 64 bits is reported as not a whole number, not as
    // out of range. The tag must come to exactly four characters once its escapes are read, and
    // \x4 with a single digit is a broken one.
    const refusal_case cases[] = {
        {"32-bit above the top", "RETURN.DTA", {"counter_a=2147483648"}, "out of range"},
        {"32-bit below the bottom", "RETURN.DTA", {"counter_b=-2147483649"}, "out of range"},
        {"16-bit above the top", "RETURN.DTA", {"check_flag=32768"}, "out of range"},
        {"16-bit below the bottom", "CONTROL.DTA", {"control_word_1=-32769"}, "out of range"},
        {"far beyond 64 bits", "RETURN.DTA", {"counter_a=99999999999999999999999"}, "not a whole"},
        {"not a number", "RETURN.DTA", {"counter_a=12x"}, "not a whole number"},
        {"hexadecimal is not a number here", "RETURN.DTA", {"counter_a=0x10"}, "not a whole"},
        {"empty value", "RETURN.DTA", {"check_flag="}, "not a whole number"},
        {"a flag is -1 or 0", "CONTROL.DTA", {"alarm_flag=1"}, "a flag is -1 (set) or 0 (clear)"},
        {"three characters", "RETURN.DTA", {"return_tag=ABC"}, "return_tag is 4 characters"},
        {"five characters", "RETURN.DTA", {"return_tag=ABCDE"}, "return_tag is 4 characters"},
        {"a broken escape", "RETURN.DTA", {"return_tag=AB\\x4"}, "return_tag is 4 characters"},
        {"three bytes", "CONTROL.DTA", {"control_codes=02 03 03"}, "4 hexadecimal bytes"},
        {"not hexadecimal", "CONTROL.DTA", {"control_codes=zz030303"}, "4 hexadecimal bytes"},
        {"an unknown field", "RETURN.DTA", {"counter_c=1"}, "no field 'counter_c'"},
        {"a field of the other record", "CONTROL.DTA", {"counter_a=1"}, "no field 'counter_a'"},
        {"no value at all", "RETURN.DTA", {"counter_a"}, "is not FIELD=VALUE"},
        {"a field twice", "RETURN.DTA", {"counter_a=1", "counter_a=2"}, "given twice"},
        {"good values before a bad one",
         "RETURN.DTA",
         {"check_flag=-1", "counter_b=8e3"},
         "not a whole"},
        {"no FIELD=VALUE", "RETURN.DTA", {}, "no FIELD=VALUE given"},
    };
    // Every row runs twice, because a refusal has two ways to do damage: changing the file that is
    // there, or making one that was not.
    for (const bool exists : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (exists ? ", file present" : ", file missing"));
            temp_dir directory;
            // Longer than a record, so that cutting the file would show as well as changing it.
            const std::string before = pattern(1500);
            if (exists) write_file(directory / c.file, before);
            std::vector<std::string> arguments = {"set", c.file};
            arguments.insert(arguments.end(), c.assignments.begin(), c.assignments.end());
            const run_result result = record_tool(directory, arguments);
            EXPECT_EQ(result.exit_status, 2);
            EXPECT_NE(result.standard_error.find(c.message), std::string::npos)
                << result.standard_error;
            // The newline at the front of the searched text makes sure the hint stands on a line
            // of its own, after the message.
            EXPECT_NE(result.standard_error.find("\nTry 'shapegen-record --help'.\n"),
                      std::string::npos)
                << result.standard_error;
            if (exists) {
                EXPECT_EQ(read_file(directory / c.file), before);
            } else {
                EXPECT_FALSE(std::filesystem::exists(directory / c.file));
            }
        }
    }
}

// Where set keeps the bytes it is not told about, new starts from zeros and leaves exactly 1024
// bytes, whatever was there before.
TEST(RecordNew, WritesExactlyOneFreshRecord) {
    struct new_case {
        const char* name;
        const char* file;
        std::string before;  // "" for a missing file
        std::vector<std::string> arguments;
        // The whole file afterwards. No pattern byte of the old content may be left in it.
        std::string expected;
        // Whether the tool must mention removed bytes. This is so only for the file longer than
        // 1024: the 100-byte file loses its content too, but nothing beyond the record.
        bool says_cut;
    };
    const new_case cases[] = {
        {"missing, no fields: 1024 zero bytes",
         "RETURN.DTA",
         "",
         {},
         std::string(1024, '\0'),
         false},
        {"the controller's default over a short file",
         "RETURN.DTA",
         pattern(100),
         {"check_flag=-1"},
         image(1024, {{0, little_endian_16(-1)}}),
         false},
        {"a long file is cut to one record, and says so",
         "CONTROL.DTA",
         pattern(3000),
         {"reported_limit=10", "alarm_flag=clear"},
         image(1024, {{0, little_endian_32(10)}}),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        if (!c.before.empty()) write_file(directory / c.file, c.before);
        const ino_t inode = inode_of(directory / c.file);
        std::vector<std::string> arguments = {"new", c.file};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const run_result result = record_tool(directory, arguments);
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
        EXPECT_EQ(read_file(directory / c.file), c.expected);
        // 0 means there was no file before, so there is nothing to compare.
        if (inode != 0) {
            EXPECT_EQ(inode_of(directory / c.file), inode) << "rewritten in place";
        }
        // Compares two truth values, so the notice is wrong when it is missing and equally when it
        // appears without a cut.
        EXPECT_EQ(result.standard_error.find("bytes beyond 1024 are removed") != std::string::npos,
                  c.says_cut)
            << result.standard_error;
    }
}

// A change goes into the file itself: the links that lead to it, its mode
// and a controller that holds it open all see the new record.
TEST(RecordNew, TheRecordStaysTheSameFileForItsLinksModeAndReaders) {
    // How RETURN.DTA leads to target.bin. Inside this test the name hides the link() function of
    // unistd.h.
    enum class link { symbolic, symbolic_to_missing, hard };
    struct link_case {
        const char* name;
        link kind;
        std::vector<std::string> arguments;
        std::string expected;  // target.bin afterwards
    };
    const std::string before = return_record_bytes(0, 5, 6);
    std::string counter_changed = before;
    // Offset 6 is counter_a, so only that field differs from before: 5 becomes 1.
    put_32(counter_changed, 6, 1);
    using enum link;
    const link_case cases[] = {
        {"set through a symbolic link",
         symbolic,
         {"set", "RETURN.DTA", "counter_a=1"},
         counter_changed},
        {"set through a hard link", hard, {"set", "RETURN.DTA", "counter_a=1"}, counter_changed},
        {"new through a symbolic link",
         symbolic,
         {"new", "RETURN.DTA", "check_flag=-1"},
         image(1024, {{0, little_endian_16(-1)}})},
        {"new through a link to a missing file: made where it points",
         symbolic_to_missing,
         {"new", "RETURN.DTA", "check_flag=-1"},
         image(1024, {{0, little_endian_16(-1)}})},
        {"set through a link to a missing file",
         symbolic_to_missing,
         {"set", "RETURN.DTA", "counter_b=2"},
         image(1024, {{10, little_endian_32(2)}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        const std::filesystem::path target = directory / "target.bin";
        // Stays -1 when the target is missing, which also skips the checks of mode, link count and
        // open reader below.
        int reader = -1;
        if (c.kind != symbolic_to_missing) {
            write_file(target, before);
            // A mode that a newly made file would not normally get, so a replacement file would
            // give itself away.
            std::filesystem::permissions(target, std::filesystem::perms(0640));
            // Opened before the tool runs and without a lock, so it does not stand in the tool's
            // way. If the tool put a new file in place of the old one, this descriptor would go on
            // showing the old record.
            reader = open(target.c_str(), O_RDONLY);
        }
        if (c.kind == hard) {
            std::filesystem::create_hard_link(target, directory / "RETURN.DTA");
        } else {
            // The link holds a relative name, which is resolved from the directory the link lies
            // in.
            std::filesystem::create_symlink("target.bin", directory / "RETURN.DTA");
        }
        const run_result result = record_tool(directory, c.arguments);
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
        EXPECT_EQ(read_file(target), c.expected);
        // The link must still be a link. Writing a temporary file and renaming it over RETURN.DTA
        // would put a regular file there and leave target.bin with the old bytes.
        EXPECT_EQ(std::filesystem::is_symlink(directory / "RETURN.DTA"), c.kind != hard);
        EXPECT_TRUE(std::filesystem::equivalent(directory / "RETURN.DTA", target));
        if (reader >= 0) {
            EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));
            // 2 for the hard link, since both names still share one file; a replacement would have
            // dropped the count to 1.
            EXPECT_EQ(std::filesystem::hard_link_count(target), c.kind == hard ? 2U : 1U);
            // Larger than a record, so bytes left beyond 1024 would be read and make the
            // comparison fail.
            std::string seen(2048, '\0');
            const ssize_t got = pread(reader, seen.data(), seen.size(), 0);
            seen.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
            EXPECT_EQ(seen, c.expected) << "the reader's open file holds the new record";
            close(reader);
        }
    }
}

// The test holds a lock on the file while the tool, a separate process, tries to use it. Two
// readers go together; every other pairing is refused with status 1 and without waiting, and the
// file keeps its bytes.
TEST(RecordLocks, ConflictingLocksAreRefusedAndNothingIsWritten) {
    struct lock_case {
        const char* name;
        short held_type;
        // F_OFD_SETLK ties the lock to the open file, F_SETLK to the process. The two kinds
        // conflict with each other across processes, so the tool has to notice both.
        int held_command;
        std::vector<std::string> arguments;
        int exit_status;
    };
    const lock_case cases[] = {
        {"show beside a reader", F_RDLCK, F_OFD_SETLK, {"show", "RETURN.DTA"}, 0},
        {"show beside a writer", F_WRLCK, F_OFD_SETLK, {"show", "RETURN.DTA"}, 1},
        {"show --json beside a writer", F_WRLCK, F_OFD_SETLK, {"show", "--json", "RETURN.DTA"}, 1},
        {"set beside a reader", F_RDLCK, F_OFD_SETLK, {"set", "RETURN.DTA", "counter_a=1"}, 1},
        {"set beside a writer", F_WRLCK, F_OFD_SETLK, {"set", "RETURN.DTA", "counter_a=1"}, 1},
        {"set beside a process's fcntl lock",
         F_RDLCK,
         F_SETLK,
         {"set", "RETURN.DTA", "counter_a=1"},
         1},
        {"new beside a reader", F_RDLCK, F_OFD_SETLK, {"new", "RETURN.DTA"}, 1},
        {"new beside a process's fcntl write lock", F_WRLCK, F_SETLK, {"new", "RETURN.DTA"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        const std::string before = pattern(1100);
        write_file(directory / "RETURN.DTA", before);
        // Held until the end of the row. An F_SETLK lock is lost as soon as its process closes any
        // descriptor of the file, so the file is written before this line and must not be opened
        // again by the test until the tool has run.
        held_lock lock(directory / "RETURN.DTA", c.held_type, c.held_command);
        // Without the lock the rows that expect a refusal would say nothing about the tool, so the
        // test stops here.
        ASSERT_TRUE(lock.locked());
        const run_result result = record_tool(directory, c.arguments);
        EXPECT_EQ(result.exit_status, c.exit_status) << result.standard_error;
        if (c.exit_status == 1) {
            EXPECT_NE(result.standard_error.find("RETURN.DTA: locked"), std::string::npos)
                << result.standard_error;
            EXPECT_EQ(result.standard_output, "") << "nothing shown of a record being written";
        }
        // These locks are advisory, so the test can read the file while it is still locked.
        EXPECT_EQ(read_file(directory / "RETURN.DTA"), before);
    }
}

TEST(RecordLocks, AShowGoesOnWithTheOtherFiles) {
    temp_dir directory;
    write_file(directory / "RETURN.DTA", image(1024, {{0, little_endian_16(-1)}}));
    write_file(directory / "CONTROL.DTA", image(1024, {{0, little_endian_32(8010)}}));
    held_lock lock(directory / "RETURN.DTA", F_WRLCK, F_OFD_SETLK);
    ASSERT_TRUE(lock.locked());
    // No names given, so RETURN.DTA comes first and meets the lock. Its failure sets the status to
    // 1 but does not keep CONTROL.DTA from being shown.
    const run_result result = record_tool(directory, {"show", "--json"});
    EXPECT_EQ(result.exit_status, 1);
    // json_member accepts exactly one JSON object, so this also shows that nothing was printed for
    // the locked file.
    EXPECT_EQ(json_member(result.standard_output, "reported_limit"), "8010");
    EXPECT_EQ(result.standard_output.find("RETURN.DTA"), std::string::npos);
}

// The command-line conventions that the tools share, with the exit status and
// the message of each refusal and failure.
TEST(RecordCommandLine, FollowsTheToolsConventions) {
    using enum convention_ending;
    const std::string help_start = "Usage: shapegen-record show [--json] [--kind KIND] [FILE...]\n";
    // Options may stand before or after FILE, and -- ends them. The name saved.bin tells no kind,
    // so these rows give one. In the usage rows RETURN.DTA does not exist; the message has to be
    // about the command line and not about the file. The directory sub stands for a path that
    // exists but cannot be a record, which is a failure of the work (status 1) and not of usage.
    const convention_case cases[] = {
        // Help, version and the accepted forms.
        {{"show", "--help"}, done, help_start, ""},
        {{"get", "RETURN.DTA", "-h"}, done, help_start, ""},
        {{"set", "--help"}, done, help_start, ""},
        {{"new", "--help"}, done, help_start, ""},
        {{"get", "--kind=return", "--", "saved.bin", "counter_a"}, done, "7\n", ""},
        {{"get", "saved.bin", "--kind", "return", "counter_a"}, done, "7\n", ""},
        // Usage errors.
        {{}, usage, "", "shapegen-record: no command given"},
        {{"shw"}, usage, "", "shapegen-record: unknown command 'shw'"},
        {{"edit", "RETURN.DTA"}, usage, "", "unknown command 'edit'"},
        {{"show", "--yaml"}, usage, "", "show: unknown option '--yaml'"},
        {{"show", "--kind"}, usage, "", "show: --kind needs a value"},
        {{"show", "--kind", "both"}, usage, "", "'both' is not return or control"},
        {{"show", "--kind=both", "RETURN.DTA"}, usage, "", "'both' is not return or control"},
        {{"show", "--json=yes"}, usage, "", "--json takes no value"},
        {{"get"}, usage, "", "get: no FILE given"},
        {{"get", "RETURN.DTA"}, usage, "", "get: no FIELD given"},
        {{"set"}, usage, "", "set: no FILE given"},
        {{"set", "RETURN.DTA"}, usage, "", "set: no FIELD=VALUE given"},
        {{"new"}, usage, "", "new: no FILE given"},
        {{"new", "RETURN.DTA", "--kind"}, usage, "", "new: --kind needs a value"},
        // The work cannot be done.
        {{"show", "--kind", "return", "sub"}, failed, "", "sub: not a regular file"},
        {{"get", "sub", "check_flag"}, failed, "", "sub: not a regular file"},
    };
    // One directory serves all the rows, since none of them may write anything; the check after
    // the loop confirms it for RETURN.DTA.
    temp_dir directory;
    std::filesystem::create_directory(directory / "sub");
    // Offset 6 is counter_a, the 7 that the two accepted get rows print.
    write_file(directory / "saved.bin", image(1024, {{6, little_endian_32(7)}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(convention_case_name("shapegen-record", c));
        const run_result result = record_tool(directory, c.arguments);
        expect_convention_ending("shapegen-record", c, result);
    }
    EXPECT_FALSE(std::filesystem::exists(directory / "RETURN.DTA")) << "nothing made";
}

TEST(RecordCommandLine, TheManualPageAgreesWithTheHelp) {
    const temp_dir directory;
    // The text to compare with comes from the binary itself, not from a copy kept in the test.
    const run_result help = record_tool(directory, {"--help"});
    EXPECT_EQ(help.exit_status, 0);
    expect_manual_page_agrees_with_help("shapegen-record", help.standard_output);
}

TEST(RecordCommandLine, BashCompletionOffersCommandsFieldsAndKinds) {
    const temp_dir directory;
    // Completion of a file name looks in the directory, so RET needs a file to find. The names
    // next.bin and x.bin are only words on the line and need not exist.
    write_file(directory / "RETURN.DTA", "");
    struct completion_case {
        // The command line as bash splits it; the last word is the one being completed, and may be
        // empty.
        std::vector<std::string> words;
        std::vector<std::string> offered;
    };
    // After get a field is offered bare, after set and new with its equals sign, ready for a
    // value. The file name or --kind narrows the fields to one record; next.bin tells nothing, so
    // the letter c brings fields of both. Bash takes = as a word of its own, which is why --kind=c
    // arrives as three words.
    const completion_case cases[] = {
        {{"shapegen-record", ""}, {"show", "get", "set", "new", "--help", "--version"}},
        {{"shapegen-record", "g"}, {"get"}},
        {{"shapegen-record", "get", "RET"}, {"RETURN.DTA"}},
        {{"shapegen-record", "get", "RETURN.DTA", "counter_"}, {"counter_a", "counter_b"}},
        {{"shapegen-record", "get", "--kind", "control", "x.bin", "alarm"}, {"alarm_flag"}},
        {{"shapegen-record", "set", "RETURN.DTA", "check"}, {"check_flag="}},
        {{"shapegen-record", "new", "next.bin", "a"}, {"alarm_flag="}},
        {{"shapegen-record", "new", "next.bin", "c"},
         {"check_flag=", "counter_a=", "counter_b=", "control_word_1=", "control_word_2=",
          "control_word_3=", "control_codes=", "control_word_4=", "control_word_5="}},
        {{"shapegen-record", "show", "--kind", ""}, {"return", "control"}},
        {{"shapegen-record", "show", "--kind", "=", "c"}, {"control"}},
        {{"shapegen-record", "show", "-"}, {"--json", "--kind", "--help"}},
        {{"shapegen-record", "get", "-"}, {"--kind", "--help"}},
    };
    for (const auto& c : cases) {
        std::string name;
        // The brackets make an empty word visible in the failure message.
        for (const auto& word : c.words) name += "[" + word + "]";
        EXPECT_EQ(bash_completions("shapegen-record", c.words, directory.path()), c.offered)
            << name;
    }
}

// What the tool says agrees with what a run does with the same record.
TEST(RecordShow, AgreesWithTheRun) {
    // Each row makes a return record, asks the tool what the next run will do, lets the real
    // program run on it, and then asks the tool what the control record says has happened. A
    // change of the limit rule in only one of the two programs fails here.
    struct run_case {
        const char* name;
        std::vector<std::string> assignments;
        const char* next_run;
        const char* after;  // the control record's meaning after the run
    };
    // Counters not named stay 0, as new starts from zeros. In the second row counter_b is exactly
    // 8000, the highest value that still draws a figure; the third is one more.
    const run_case cases[] = {
        {"limit check off",
         {"check_flag=0", "counter_a=9000"},
         "\"figure\"",
         "the run that wrote it drew a figure, with the limit check off"},
        {"under the limit",
         {"check_flag=-1", "counter_b=8000"},
         "\"figure\"",
         "the run that wrote it drew a figure, with the limit check on"},
        {"counter_b over it",
         {"check_flag=-1", "counter_b=8001"},
         "\"alarm\"",
         "the run that wrote it sounded the alarm, with the limit check on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        std::vector<std::string> arguments = {"new", "RETURN.DTA"};
        arguments.insert(arguments.end(), c.assignments.begin(), c.assignments.end());
        // A run without the intended record would test something else, so the test stops here if
        // it could not be made.
        ASSERT_EQ(record_tool(directory, arguments).exit_status, 0);
        EXPECT_EQ(
            json_member(record_tool(directory, {"show", "--json", "RETURN.DTA"}).standard_output,
                        "next_run"),
            c.next_run);

        run_options options;
        options.directory = directory.path();
        // SDL's dummy drivers let the program run without a display or a sound device. The
        // variables below are removed so that the settings of whoever runs the tests do not reach
        // it.
        options.environment = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}};
        options.unset_environment = {"SHAPEGEN_SCREEN", "DISPLAY", "WAYLAND_DISPLAY"};
        ASSERT_EQ(run_program(shapegen_binary(), options).exit_status, 0);
        const run_result shown = record_tool(directory, {"show", "CONTROL.DTA"});
        // With the two spaces in front and the newline behind, the sentence has to fill its whole
        // line.
        EXPECT_NE(shown.standard_output.find(std::string("  ") + c.after + "\n"), std::string::npos)
            << shown.standard_output;
    }
}

}  // namespace

namespace {

// ---- reading fields from shell --------------------------------------------------

TEST(RecordGet, PrintsTheValuesOneALineAndNothingElse) {
    // The output is compared as a whole, since a script reads it: one value on each line in the
    // order asked, without names or headings. On a refusal nothing is printed, not even the values
    // of the good fields named before the bad one.
    struct get_case {
        const char* name;
        std::vector<std::string> arguments;
        int exit_status;
        std::string standard_output;
        const char* error_has;  // a part of standard error
    };
    std::string return_bytes = return_record_bytes(-1, 8000, -5, 1500);
    // A printable character, a backslash, a control byte and a high byte. The expected line has
    // the backslash doubled and the last two as \x07 and \xE9, the form that set and new accept.
    return_bytes.replace(26, 4, std::string("A\\\x07\xE9", 4));
    // The named fields end at byte 20, and 1004 zeros fill the record up to 1024.
    const std::string control_bytes = control_record_bytes(true, true) + std::string(1004, '\0');
    // The row with --kind control reads a return record as the other kind on purpose.
    // control_word_1 lies at offset 4, so the expected number is put together from bytes 4 and 5,
    // low byte first, as a signed 16-bit value. Unlike show, get takes a missing file as a
    // failure: there is no value to print.
    const get_case cases[] = {
        {"return fields in the order asked",
         {"get", "RETURN.DTA", "counter_a", "check_flag", "counter_b", "return_tag"},
         0,
         "8000\n-1\n-5\nA\\\\\\x07\\xE9\n",
         ""},
        {"control fields: codes as set takes them, the flag as a number",
         {"get", "CONTROL.DTA", "control_codes", "alarm_flag", "reported_limit", "control_word_3"},
         0,
         "02 03 03 03\n-1\n8010\n-1\n",
         ""},
        {"a field twice", {"get", "CONTROL.DTA", "alarm_flag", "alarm_flag"}, 0, "-1\n-1\n", ""},
        {"a short file reads as a run reads it", {"get", "short.DTA", "counter_a"}, 0, "0\n", ""},
        {"the fields tell the record", {"get", "saved.bin", "counter_a"}, 0, "8000\n", ""},
        {"--kind for another name",
         {"get", "--kind", "control", "saved.bin", "control_word_1"},
         0,
         std::to_string(
             static_cast<std::int16_t>(static_cast<std::uint8_t>(return_bytes[4]) |
                                       (static_cast<std::uint8_t>(return_bytes[5]) << 8))) +
             "\n",
         ""},
        {"a missing file has no values", {"get", "CONTROL2.DTA", "alarm_flag"}, 1, "", "missing"},
        {"an unknown field", {"get", "RETURN.DTA", "counter_c"}, 2, "", "no field 'counter_c'"},
        {"a field of the other record",
         {"get", "RETURN.DTA", "counter_a", "alarm_flag"},
         2,
         "",
         "the return record has no field 'alarm_flag'"},
        {"fields of both records under another name",
         {"get", "saved.bin", "counter_a", "alarm_flag"},
         2,
         "",
         "different records"},
    };
    temp_dir directory;
    write_file(directory / "RETURN.DTA", return_bytes);
    write_file(directory / "saved.bin", return_bytes);
    write_file(directory / "CONTROL.DTA", control_bytes);
    // Three bytes, so counter_a at offset 6 lies wholly beyond the end and reads as 0.
    write_file(directory / "short.DTA", "\x01\x02\x03");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const run_result result = record_tool(directory, c.arguments);
        EXPECT_EQ(result.exit_status, c.exit_status) << result.standard_error;
        EXPECT_EQ(result.standard_output, c.standard_output);
        EXPECT_NE(result.standard_error.find(c.error_has), std::string::npos)
            << result.standard_error;
        if (c.exit_status == 0) {
            // A success leaves no notice either, so a caller can take any message for a failure.
            EXPECT_EQ(result.standard_error, "");
        }
    }
    EXPECT_EQ(read_file(directory / "RETURN.DTA"), return_bytes) << "never changed";
    EXPECT_EQ(read_file(directory / "short.DTA"), "\x01\x02\x03");
    EXPECT_FALSE(std::filesystem::exists(directory / "CONTROL2.DTA")) << "never created";
}

// Every value that get prints, given to new, makes the same bytes.
TEST(RecordGet, EachValueGoesBackThroughNew) {
    struct round_trip_case {
        const char* name;
        const char* kind;
        // The record's field table: the names build the command lines, and the offsets and widths
        // say which bytes must match.
        std::span<const record_field> fields;
        std::string bytes;
    };
    std::string tag = pattern(1024);
    // A backslash, a quote, a zero byte and FF: characters that need escaping, or that an argument
    // could not carry as they are.
    tag.replace(26, 4, std::string("\\\"\x00\xFF", 4));
    const round_trip_case cases[] = {
        {"return record edges", "return", return_record_fields,
         image(1024, {{0, little_endian_16(-32768)},
                      {6, little_endian_32(INT32_MAX)},
                      {10, little_endian_32(INT32_MIN)},
                      {26, "a b%"}})},
        {"return_tag escapes", "return", return_record_fields, tag},
        {"control record edges", "control", control_record_fields,
         image(1024, {{0, little_endian_32(INT32_MIN)},
                      {4, little_endian_16(INT16_MAX)},
                      {6, little_endian_16(INT16_MIN)},
                      {10, std::string("\xFF\x00\x80\x7F", 4)},
                      {14, little_endian_16(-1)}})},
        {"control record of a pattern, the flag clear", "control", control_record_fields,
         [] {
             std::string bytes = pattern(1024);
             // The pattern's bytes at 14 are 27 and 64, a flag that is neither -1 nor 0. get could
             // print it, but new would refuse to take it back.
             bytes.replace(14, 2, little_endian_16(0));
             return bytes;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        write_file(directory / "from.bin", c.bytes);
        std::vector<std::string> get = {"get", "--kind", c.kind, "from.bin"};
        for (const record_field& field : c.fields) get.push_back(field.name);
        const run_result values = record_tool(directory, get);
        EXPECT_EQ(values.exit_status, 0) << values.standard_error;

        std::vector<std::string> make = {"new", "--kind", c.kind, "to.bin"};
        // Starts as zeros and gets only the named fields. The pattern bytes between them in
        // from.bin are not printed, so they cannot appear in to.bin.
        std::string expected(1024, '\0');
        std::size_t start = 0;
        for (const record_field& field : c.fields) {
            const std::size_t end = values.standard_output.find('\n', start);
            if (end == std::string::npos) break;
            std::string assignment = field.name;
            assignment += '=';
            // The line without its newline, passed on as a single argument. No shell comes
            // between, so the spaces in a tag or in the codes need no quoting.
            assignment.append(values.standard_output, start, end - start);
            make.push_back(assignment);
            expected.replace(field.offset, field.width, c.bytes.substr(field.offset, field.width));
            start = end + 1;
        }
        // After the last field the position must be at the end of the output; an extra line would
        // leave something over.
        EXPECT_EQ(start, values.standard_output.size()) << "one line per field, nothing else";
        const run_result made = record_tool(directory, make);
        EXPECT_EQ(made.exit_status, 0) << made.standard_error;
        EXPECT_EQ(read_file(directory / "to.bin"), expected);
    }
}

// ---- the kind of a record ---------------------------------------------------------

TEST(RecordKind, TheFieldsGivenTellTheRecordOfAnyOtherName) {
    // NEW.DTA tells no kind, so the fields have to. One field is enough, and the later ones must
    // belong to the same record. A kind given by --kind goes before the fields, so a field that
    // does not fit it is refused instead of changing the kind.
    struct kind_case {
        const char* name;
        std::vector<std::string> arguments;
        int exit_status;
        std::string made;       // NEW.DTA afterwards; "" for none
        const char* error_has;  // a part of standard error
    };
    const kind_case cases[] = {
        {"a return field",
         {"new", "NEW.DTA", "check_flag=1"},
         0,
         image(1024, {{0, little_endian_16(1)}}),
         ""},
        {"control fields",
         {"new", "NEW.DTA", "alarm_flag=set", "control_word_5=3"},
         0,
         image(1024, {{14, little_endian_16(-1)}, {18, little_endian_16(3)}}),
         ""},
        {"set a missing file",
         {"set", "NEW.DTA", "counter_b=8001", "return_tag=TAG!"},
         0,
         image(1024, {{10, little_endian_32(8001)}, {26, "TAG!"}}),
         ""},
        {"no fields: the name must tell", {"new", "NEW.DTA"}, 2, "", "cannot tell which record"},
        {"fields of both records",
         {"new", "NEW.DTA", "check_flag=1", "alarm_flag=set"},
         2,
         "",
         "check_flag and alarm_flag are fields of different records"},
        {"a field of neither record",
         {"set", "NEW.DTA", "counter_c=1"},
         2,
         "",
         "no record has a field 'counter_c'"},
        {"--kind wins over the fields",
         {"new", "--kind", "control", "NEW.DTA", "check_flag=1"},
         2,
         "",
         "the control record has no field 'check_flag'"},
        {"no value", {"set", "NEW.DTA", "counter_a"}, 2, "", "'counter_a' is not FIELD=VALUE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty at the start of each row, so whatever is in it afterwards was made by the tool.
        temp_dir directory;
        const run_result result = record_tool(directory, c.arguments);
        EXPECT_EQ(result.exit_status, c.exit_status) << result.standard_error;
        EXPECT_NE(result.standard_error.find(c.error_has), std::string::npos)
            << result.standard_error;
        if (c.made.empty()) {
            EXPECT_FALSE(std::filesystem::exists(directory / "NEW.DTA"));
        } else {
            EXPECT_EQ(read_file(directory / "NEW.DTA"), c.made);
        }
    }
}

// ---- what a run would say -----------------------------------------------------------

TEST(RecordShow, AFileWithoutItsDirectoryIsWhatTheRunWouldReport) {
    // A missing file reads as zeros, but a missing directory is an error. The rows reach that
    // error through an absolute path, a relative one, a path that goes through a regular file, and
    // a working directory that is gone.
    struct path_case {
        const char* name;
        std::vector<std::string> arguments;
        // Runs in the child before the tool starts; null where nothing has to be prepared.
        std::function<void()> in_child;
        const char* error_has;
        const char* output_has;  // what is still shown of the other files
    };
    const path_case cases[] = {
        {"an absolute path",
         {"show", "/nonexistent/RETURN.DTA"},
         nullptr,
         "/nonexistent/RETURN.DTA: Path not found",
         ""},
        {"a relative path, as JSON",
         {"show", "--json", "nowhere/CONTROL.DTA"},
         nullptr,
         "nowhere/CONTROL.DTA: Path not found",
         ""},
        {"a path through a regular file",
         {"show", "plain/RETURN.DTA"},
         nullptr,
         "plain/RETURN.DTA: Path not found",
         ""},
        {"get",
         {"get", "nowhere/RETURN.DTA", "counter_a"},
         nullptr,
         "nowhere/RETURN.DTA: Path not found",
         ""},
        {"the current directory removed",
         {"show"},
         [] {
             // The child enters the directory and then removes it, which leaves it with a working
             // directory where no file can be found. It ends with _exit so that no cleanup
             // inherited from the test program runs, and 125 cannot be mistaken for the expected
             // 1. The relative name gone only works because the child is already in the test's
             // directory.
             if (chdir("gone") != 0 || rmdir("../gone") != 0) _exit(125);
         },
         "RETURN.DTA: Path not found",
         ""},
        {"the other files are still shown",
         {"show", "nowhere/RETURN.DTA", "CONTROL.DTA"},
         nullptr,
         "nowhere/RETURN.DTA: Path not found",
         "CONTROL.DTA: control record, missing (shown as 1024 zero bytes)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        std::filesystem::create_directory(directory / "gone");
        // An ordinary file in the place where the path plain/RETURN.DTA needs a directory.
        write_file(directory / "plain", "");
        run_options options;
        options.arguments = c.arguments;
        options.directory = directory.path();
        options.in_child = c.in_child;
        const run_result result = run_program(SHAPEGEN_RECORD_BINARY, options);
        EXPECT_EQ(result.exit_status, 1) << result.standard_error;
        EXPECT_NE(result.standard_error.find(c.error_has), std::string::npos)
            << result.standard_error;
        if (*c.output_has == '\0') {
            EXPECT_EQ(result.standard_output, "");
        } else {
            EXPECT_NE(result.standard_output.find(c.output_has), std::string::npos)
                << result.standard_output;
        }
    }
}

// ---- JSON of any file name ------------------------------------------------------------

TEST(RecordShow, JsonStaysValidForAnyFileName) {
    struct name_case {
        const char* name;
        std::string file;
        std::string json_name;   // the "file" member
        std::string json_bytes;  // the "file_bytes" member, for a name that is not UTF-8
    };
    // Each byte that is not part of valid UTF-8 becomes one replacement character: the two bytes
    // of the overlong slash give two, the encoded surrogate three. As that loses the real name,
    // file_bytes then gives it as decimal numbers; for valid names the member is absent. Of the
    // control characters here 01 is escaped and 7F stands as it is, which JSON allows. The
    // overlong literal is split because \xAF followed by b would be read as one longer escape.
    const name_case cases[] = {
        {"UTF-8 as it is", "R\xC3\xA9sum\xC3\xA9 \xF0\x9F\x98\x80.bin",
         "\"R\xC3\xA9sum\xC3\xA9 \xF0\x9F\x98\x80.bin\"", "(no file_bytes)"},
        {"quotes, backslashes and control characters", "a\"b\\c\x01\x7F.bin",
         "\"a\\\"b\\\\c\\u0001\x7F.bin\"", "(no file_bytes)"},
        {"Latin-1 bytes", "caf\xE9.bin", "\"caf\\uFFFD.bin\"", "[99,97,102,233,46,98,105,110]"},
        {"an overlong slash",
         "a\xC0\xAF"
         "b",
         "\"a\\uFFFD\\uFFFDb\"", "[97,192,175,98]"},
        {"an encoded surrogate", "\xED\xA0\x80", "\"\\uFFFD\\uFFFD\\uFFFD\"", "[237,160,128]"},
        {"a sequence cut short", "x\xE2\x82", "\"x\\uFFFD\\uFFFD\"", "[120,226,130]"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\"\\uFFFD\\uFFFD\\uFFFD\\uFFFD\"",
         "[244,144,128,128]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        write_file(directory / c.file, image(1024, {{6, little_endian_32(42)}}));
        const run_result result =
            record_tool(directory, {"show", "--json", "--kind", "return", c.file});
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
        EXPECT_EQ(json_member(result.standard_output, "file"), c.json_name);
        EXPECT_EQ(json_member(result.standard_output, "file_bytes"), c.json_bytes);
        // Shows that the file was really found under this name: a missing one would read as 0.
        EXPECT_EQ(json_member(result.standard_output, "counter_a"), "42");
    }
}

// ---- failing storage ------------------------------------------------------------------

// Runs the tool in a small private tmpfs over the directory "work", filled to
// its last byte after the given files are made there. What the tool leaves
// in it is copied to "after" beside it, which the test reads.
run_result record_tool_on_full_disk(const temp_dir& directory,
                                    const std::vector<std::string>& arguments,
                                    const std::vector<std::pair<std::string, std::string>>& files) {
    // The tmpfs covers work only, so after lies outside it and still has room when the tmpfs is
    // full.
    std::filesystem::create_directory(directory / "work");
    std::filesystem::create_directory(directory / "after");
    run_options options;
    options.directory = directory / "work";
    // The word sh after the script becomes $0, and the tool with its arguments becomes "$@", so
    // they pass through the shell unchanged. The tool's status is saved at once, as the copying
    // would overwrite $?. The copies are made by this same shell because the mount is private to
    // the child and is gone when it ends. filler is left out: it only takes up the space.
    options.arguments = {
        "-c",
        "\"$@\"; status=$?\n"
        "for file in *; do [ \"$file\" = filler ] || cp -p -- \"$file\" ../after/; "
        "done\n"
        "exit $status",
        "sh", SHAPEGEN_RECORD_BINARY};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.in_child = [&files] {
        // The order matters: mount first, so the files land in the tmpfs, and fill last, so they
        // still find room. The 16 inodes leave enough for a new name, so it is the lack of space
        // that stops the tool.
        mount_small_filesystem(".", "size=16k,nr_inodes=16");
        for (const auto& [name, bytes] : files) {
            const int file = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // A short write counts as a failure too, since the row would otherwise start from a
            // file other than the one it names.
            if (file < 0 ||
                write(file, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
                _exit(125);
            }
            close(file);
        }
        fill_filesystem();
    };
    return run_program("/bin/sh", options);
}

// Storage gives out in two ways, by a file-size limit and by a full file system. Either way the
// old bytes have to survive, and a file that the tool began to make must not be left behind.
TEST(RecordStorage, AChangeThatCannotBeStoredWholeLeavesTheFileAsItWas) {
    struct storage_case {
        const char* name;
        std::vector<std::string> arguments;
        bool full_disk;                     // else the file-size limit
        rlim_t file_size_limit;             // bytes, with full_disk false
        // No value and an empty string are different here: a missing file must be missing again
        // afterwards, an empty one must still be there and empty.
        std::optional<std::string> before;  // RETURN.DTA as it stands; nothing: missing
        int exit_status;
        std::optional<std::string> after;  // RETURN.DTA afterwards; nothing: missing
        const char* error_has;
    };
    const std::string record = return_record_bytes(-1, 8000, 5);
    const std::string long_file = return_record_bytes(-1, 8000, 5, 2000);
    const std::string cleared = image(1024, {});
    // A record needs 1024 bytes, so 1023 fails by a single byte and 1024 succeeds. Under the limit
    // of 1023 the long file must not even be cut, because the fresh record could not be stored
    // afterwards. On the full disk an empty file has no space of its own and new fails, while the
    // 2000-byte file already holds enough for a record; what goes is 2000 - 1024 = 976 bytes.
    const storage_case cases[] = {
        // A file-size limit, as prlimit --fsize sets it.
        {"set under a limit of half a record",
         {"set", "RETURN.DTA", "counter_a=0"},
         false,
         512,
         record,
         1,
         record,
         "file-size limit"},
        {"new of a missing file under a limit",
         {"new", "RETURN.DTA"},
         false,
         512,
         std::nullopt,
         1,
         std::nullopt,
         "file-size limit"},
        {"new over a long file under a limit",
         {"new", "RETURN.DTA"},
         false,
         1023,
         long_file,
         1,
         long_file,
         "file-size limit"},
        {"set of a short file under a limit of none",
         {"set", "RETURN.DTA", "counter_b=1"},
         false,
         0,
         std::string("abc"),
         1,
         std::string("abc"),
         "nothing written"},
        {"a limit of exactly one record is enough",
         {"set", "RETURN.DTA", "check_flag=-1"},
         false,
         1024,
         std::nullopt,
         0,
         image(1024, {{0, little_endian_16(-1)}}),
         ""},
        // A full file system.
        {"new of a missing file on a full disk",
         {"new", "RETURN.DTA", "check_flag=-1"},
         true,
         0,
         std::nullopt,
         1,
         std::nullopt,
         "No space left on device"},
        {"set of a missing file on a full disk",
         {"set", "RETURN.DTA", "counter_a=1"},
         true,
         0,
         std::nullopt,
         1,
         std::nullopt,
         "No space left on device"},
        {"new over an empty file on a full disk",
         {"new", "RETURN.DTA"},
         true,
         0,
         std::string(),
         1,
         std::string(),
         "No space left on device"},
        {"new over a long file needs no new space",
         {"new", "RETURN.DTA"},
         true,
         0,
         long_file,
         0,
         cleared,
         "the 976 bytes beyond 1024 are removed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        run_result result;
        std::filesystem::path left;
        if (c.full_disk) {
            std::vector<std::pair<std::string, std::string>> files;
            if (c.before) files.emplace_back("RETURN.DTA", *c.before);
            result = record_tool_on_full_disk(directory, c.arguments, files);
            // 125 comes from the preparation in the child, not from the tool. A system without
            // private mounts is no fault of the tool, so the row is reported as not checked and
            // left out.
            if (result.exit_status == 125) {
                std::cerr << "not checked here: " << c.name
                          << ": the system does not allow a private tmpfs\n";
                continue;
            }
            left = directory / "after" / "RETURN.DTA";
        } else {
            if (thread_sanitizer_build && c.file_size_limit == 0) {
                // The thread sanitizer's runtime writes a file of its own as
                // the program starts, which a limit of no bytes ends at once.
                std::cerr << "not checked here: " << c.name
                          << ": the thread sanitizer's runtime needs to write a file\n";
                continue;
            }
            // Written by the test itself, which has no limit; the limit is set only in the child.
            if (c.before) write_file(directory / "RETURN.DTA", *c.before);
            run_options options;
            options.arguments = c.arguments;
            options.directory = directory.path();
            const rlim_t limit = c.file_size_limit;
            options.in_child = [limit] {
                // Soft and hard limit alike, so the tool cannot raise it again.
                const rlimit file_size{limit, limit};
                if (setrlimit(RLIMIT_FSIZE, &file_size) != 0) _exit(125);
            };
            result = run_program(SHAPEGEN_RECORD_BINARY, options);
            left = directory / "RETURN.DTA";
        }
        // Writing past the file-size limit sends SIGXFSZ, which by default ends the process before
        // it can say anything or put the file back.
        EXPECT_EQ(result.signal, 0) << "not ended by a signal";
        EXPECT_EQ(result.exit_status, c.exit_status) << result.standard_error;
        EXPECT_NE(result.standard_error.find(c.error_has), std::string::npos)
            << result.standard_error;
        if (c.exit_status != 0) {
            // rfind with position 0 can match only at the start, so the message has to begin with
            // the program and the file.
            EXPECT_EQ(result.standard_error.rfind("shapegen-record: RETURN.DTA: ", 0), 0U)
                << result.standard_error;
        }
        EXPECT_EQ(std::filesystem::exists(left), c.after.has_value());
        // The file is read only if it is there; a missing one has already failed in the check
        // above.
        if (c.after && std::filesystem::exists(left)) {
            EXPECT_EQ(read_file(left), *c.after);
        }
    }
}

// ---- output that cannot be written ------------------------------------------------------

TEST(RecordOutput, WhatCannotBePrintedEndsInStatus1) {
    // Three ways for a write to fail, each with its own error text: /dev/full reports no space, a
    // closed descriptor is a bad one, and a pipe without a reader is broken.
    enum class standard_output { full_device, closed, broken_pipe };
    struct output_case {
        const char* name;
        std::vector<std::string> arguments;
        standard_output output;
        int exit_status;
        const char* error_has;
    };
    using enum standard_output;
    // The set row has its output closed as well but prints nothing, so its status must stay 0: the
    // stream only matters to a command that writes to it.
    const output_case cases[] = {
        {"show on /dev/full",
         {"show", "RETURN.DTA"},
         full_device,
         1,
         "standard output: No space left on device"},
        {"show --json on /dev/full",
         {"show", "--json"},
         full_device,
         1,
         "standard output: No space left on device"},
        {"get on /dev/full",
         {"get", "RETURN.DTA", "counter_a"},
         full_device,
         1,
         "standard output: No space left on device"},
        {"show with standard output closed",
         {"show", "RETURN.DTA"},
         closed,
         1,
         "standard output: Bad file descriptor"},
        {"get with standard output closed",
         {"get", "RETURN.DTA", "check_flag"},
         closed,
         1,
         "standard output: Bad file descriptor"},
        {"show into a closed pipe", {"show"}, broken_pipe, 1, "standard output: Broken pipe"},
        {"get into a closed pipe",
         {"get", "RETURN.DTA", "counter_a"},
         broken_pipe,
         1,
         "standard output: Broken pipe"},
        {"set prints nothing, so nothing fails",
         {"set", "RETURN.DTA", "counter_b=3"},
         closed,
         0,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        const std::string record = return_record_bytes(-1, 8000, 5);
        write_file(directory / "RETURN.DTA", record);
        run_options options;
        options.arguments = c.arguments;
        options.directory = directory.path();
        // Closing is left to run_options; the other two cases put something else in the stream's
        // place in the child.
        if (c.output == closed) options.closed_descriptors = {STDOUT_FILENO};
        const standard_output output = c.output;
        options.in_child = [output] {
            int replacement = -1;
            if (output == full_device) replacement = open("/dev/full", O_WRONLY);
            if (output == broken_pipe) {
                int ends[2];
                if (pipe(ends) != 0) _exit(125);
                // With the reading end closed before the tool starts, its first write already
                // finds no reader, so the result does not depend on timing.
                close(ends[0]);
                replacement = ends[1];
            }
            // Also catches a /dev/full that could not be opened: the child gives up with 125
            // instead of running the tool on a working output.
            if (output != closed && (replacement < 0 || dup2(replacement, STDOUT_FILENO) < 0)) {
                _exit(125);
            }
        };
        const run_result result = run_program(SHAPEGEN_RECORD_BINARY, options);
        // A write to a broken pipe raises SIGPIPE, which by default ends the process silently; the
        // tool has to live on to print its message and return 1.
        EXPECT_EQ(result.signal, 0) << "not ended by a signal";
        EXPECT_EQ(result.exit_status, c.exit_status) << result.standard_error;
        EXPECT_NE(result.standard_error.find(c.error_has), std::string::npos)
            << result.standard_error;
        std::string expected = record;
        // The only row with status 0 is the set, which puts 3 into counter_b at offset 10. All the
        // others must leave the record alone.
        if (c.exit_status == 0) expected.replace(10, 4, little_endian_32(3));
        EXPECT_EQ(read_file(directory / "RETURN.DTA"), expected);
    }
}

// A closed standard stream is never taken by a record file, so that nothing
// printed can land in a record.
TEST(RecordOutput, AClosedStreamNeverReceivesARecord) {
    // The record is made either way; the notice that the bytes beyond 1024
    // are removed goes to standard error, and a tool whose message could not
    // be written exits 1.
    struct stream_case {
        const char* name;
        // The descriptor to close. STDOUT_FILENO stands for standard output and standard error
        // together, see below.
        int closed;
        std::vector<std::string> arguments;
        int exit_status;
    };
    // The file is cut from 3000 bytes, so each row has a notice to print. With standard input
    // closed that notice still reaches standard error, which is why this row alone ends in 0.
    const stream_case cases[] = {
        {"new over a long file with standard error closed",
         STDERR_FILENO,
         {"new", "CONTROL.DTA", "alarm_flag=set"},
         1},
        {"new with standard output and error closed",
         STDOUT_FILENO,
         {"new", "CONTROL.DTA", "alarm_flag=set"},
         1},
        {"new with standard input closed",
         STDIN_FILENO,
         {"new", "CONTROL.DTA", "alarm_flag=set"},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        write_file(directory / "CONTROL.DTA", pattern(3000));
        run_options options;
        options.arguments = c.arguments;
        options.directory = directory.path();
        // open gives out the lowest free descriptor. With number 2 closed, a record file could
        // become descriptor 2, and the notice meant for standard error would be written into the
        // record.
        options.closed_descriptors = {c.closed};
        if (c.closed == STDOUT_FILENO) options.closed_descriptors.push_back(STDERR_FILENO);
        const run_result result = run_program(SHAPEGEN_RECORD_BINARY, options);
        EXPECT_EQ(result.exit_status, c.exit_status);
        // The exact bytes, not just the flag: a message that landed anywhere in the file would
        // show here.
        EXPECT_EQ(read_file(directory / "CONTROL.DTA"), image(1024, {{14, little_endian_16(-1)}}));
    }
}

}  // namespace
