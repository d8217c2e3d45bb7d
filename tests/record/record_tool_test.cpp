// shapegen-record through the real binary: records written byte by byte at
// the offsets of docs/records.md, shown, changed and made under the run's
// locks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

run_result record_tool(const temp_dir& directory, std::vector<std::string> arguments) {
    run_options options;
    options.arguments = std::move(arguments);
    options.directory = directory.path();
    return run_program(SHAPEGEN_RECORD_BINARY, options);
}

// A record image: the given bytes at the given offsets, zero elsewhere.
struct placed_bytes {
    std::size_t offset;
    std::string bytes;
};

std::string image(std::size_t size, const std::vector<placed_bytes>& placed) {
    std::string bytes(size, '\0');
    for (const auto& piece : placed) {
        bytes.replace(piece.offset, piece.bytes.size(), piece.bytes);
    }
    return bytes;
}

std::string le16(std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    return {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}

std::string le32(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((bits >> (8 * i)) & 0xFF);
    return bytes;
}

// A recognisable byte pattern for the bytes no field names.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 37 + 11) % 251);
    return bytes;
}

// The raw text of a member of a one-line JSON object: a number, a string with
// its quotes, an array with its brackets, true or false.
std::string json_member(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const std::size_t at = line.find(key);
    if (at == std::string::npos) return "(no " + name + ")";
    std::size_t end = at + key.size();
    if (line[end] == '[') {
        end = line.find(']', end) + 1;
    } else if (line[end] == '"') {
        ++end;
        while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
        ++end;
    } else {
        end = line.find_first_of(",}", end);
    }
    return line.substr(at + key.size(), end - at - key.size());
}

using members = std::vector<std::pair<std::string, std::string>>;

// The file's inode number, 0 when it is missing: the same one afterwards
// means the file was changed in place, not replaced.
ino_t inode_of(const std::filesystem::path& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST(RecordShow, JsonGivesEveryFieldAsTheRunReadsIt) {
    struct show_case {
        const char* name;
        const char* file;
        bool exists;
        std::string bytes;
        members expected;
    };
    const std::string long_tail = pattern(976);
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
         le16(-1) + "\x01\x02\x03\x04" + le32(8000),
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
         le16(1) + std::string(8, '\0') + "\x41\x1F",
         {{"length", "12"},
          {"check_flag", "1"},
          {"counter_a", "0"},
          {"counter_b", "8001"},
          {"next_run", "\"alarm\""}}},
        {"2000 bytes: only the first 1024 count",
         "RETURN.DTA",
         true,
         image(1024, {{0, le16(-1)}, {6, le32(7999)}, {10, le32(8000)}}) + long_tail,
         {{"length", "2000"},
          {"bytes_beyond_1024", "976"},
          {"counter_a", "7999"},
          {"counter_b", "8000"},
          {"next_run", "\"figure\""}}},
        {"16- and 32-bit edges, check off: no alarm whatever the counters",
         "RETURN.DTA",
         true,
         image(1024, {{0, le16(0)}, {6, le32(INT32_MAX)}, {10, le32(INT32_MIN)}}),
         {{"check_flag", "0"},
          {"counter_a", "2147483647"},
          {"counter_b", "-2147483648"},
          {"limit_check", "false"},
          {"next_run", "\"figure\""}}},
        {"check_flag -32768, negative counters never fire",
         "RETURN.DTA",
         true,
         image(1024, {{0, le16(INT16_MIN)}, {6, le32(-8000)}, {10, le32(-1)}}),
         {{"check_flag", "-32768"},
          {"counter_a", "-8000"},
          {"counter_b", "-1"},
          {"limit_check", "true"},
          {"next_run", "\"figure\""}}},
        {"return_tag: printable, control and high bytes",
         "RETURN.DTA",
         true,
         image(1024, {{0, le16(INT16_MAX)}, {26, std::string("A\"\x07\xE9", 4)}}) + "\x7F",
         {{"check_flag", "32767"},
          {"return_tag", "\"A\\\"\\u0007\xC3\xA9\""},
          {"length", "1025"},
          {"bytes_beyond_1024", "1"}}},
        {"the unnamed bytes do not show through",
         "RETURN.DTA",
         true,
         [] {
             std::string bytes = pattern(1024);
             bytes.replace(0, 2, le16(0));
             bytes.replace(6, 8, le32(5) + le32(6));
             bytes.replace(26, 4, "TAG1");
             return bytes;
         }(),
         {{"check_flag", "0"}, {"counter_a", "5"}, {"counter_b", "6"}, {"return_tag", "\"TAG1\""}}},
        {"control record after the alarm path",
         "CONTROL.DTA",
         true,
         image(1024, {{0, le32(8010)},
                      {4, le16(500)},
                      {8, le16(-1)},
                      {10, "\x02\x03\x03\x03"},
                      {14, le16(-1)}}),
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
         image(3000, {{0, le32(INT32_MIN)},
                      {4, le16(INT16_MAX)},
                      {6, le16(INT16_MIN)},
                      {10, std::string("\xFF\x00\x80\x7F", 4)},
                      {14, le16(5)},
                      {16, le16(-2)},
                      {18, le16(1)}}),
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
        if (c.exists) write_file(directory / c.file, c.bytes);
        const run_result result = record_tool(directory, {"show", "--json", c.file});
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
        const std::string& line = result.standard_output;
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
        EXPECT_EQ(json_member(line, "file"), std::string("\"") + c.file + "\"");
        for (const auto& [name, value] : c.expected) {
            EXPECT_EQ(json_member(line, name), value) << name << " in " << line;
        }
        EXPECT_EQ(std::filesystem::exists(directory / c.file), c.exists) << "never created";
        if (c.exists) {
            EXPECT_EQ(read_file(directory / c.file), c.bytes) << "never changed";
        }
    }
}

TEST(RecordShow, TheTableNamesTheFieldsAndWhatTheNextRunDoes) {
    struct text_case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::pair<const char*, std::string>> files;
        std::vector<std::string> expected_lines;
    };
    const text_case cases[] = {
        {"both default files, the return record short, the control record missing",
         {"show"},
         {{"RETURN.DTA", le16(-1) + std::string(4, '\0') + le32(9000)}},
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
         {{"RETURN.DTA", image(1024, {{0, le16(3)}, {10, le32(8001)}, {26, "OK\\!"}})}},
         {"RETURN.DTA: return record, 1024 bytes", "      26      4  return_tag      \"OK\\\\!\"",
          "  limit check on, counter_b 8001 is more than 8000: the next run sounds the alarm"}},
        {"under the limit, and a long control record",
         {"show", "RETURN.DTA", "CONTROL.DTA"},
         {{"RETURN.DTA", image(1024, {{0, le16(-1)}, {6, le32(7999)}, {10, le32(8000)}})},
          {"CONTROL.DTA", image(1030, {{0, le32(10)}, {10, "\x02\x03\x03\x03"}})}},
         {"  limit check on, counter_a under 8000 and counter_b not over 8000: the next run draws "
          "a figure",
          "CONTROL.DTA: control record, 1030 bytes (only the first 1024 are read; 6 bytes beyond)",
          "  the run that wrote it drew a figure, with the limit check off"}},
        {"limit check off; control record after the alarm",
         {"show", "RETURN.DTA", "CONTROL.DTA"},
         {{"RETURN.DTA", image(1024, {{6, le32(8000)}})},
          {"CONTROL.DTA", image(1024, {{0, le32(8010)}, {14, le16(-1)}})}},
         {"  limit check off: the next run draws a figure",
          "      14      2  alarm_flag      -1 (set)",
          "  the run that wrote it sounded the alarm, with the limit check on"}},
        {"alarm_flag neither set nor clear",
         {"show", "CONTROL.DTA"},
         {{"CONTROL.DTA", image(1024, {{14, le16(1)}})}},
         {"      14      2  alarm_flag      1", "  alarm_flag 1 is neither set nor clear"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        for (const auto& [file, bytes] : c.files) write_file(directory / file, bytes);
        const run_result result = record_tool(directory, c.arguments);
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
        for (const auto& line : c.expected_lines) {
            EXPECT_NE(result.standard_output.find(line + "\n"), std::string::npos)
                << "missing line: " << line << "\nin:\n"
                << result.standard_output;
        }
    }
}

TEST(RecordShow, TheKindComesFromTheNameOrFromKind) {
    struct kind_case {
        const char* name;
        std::string path;
        std::vector<std::string> options;
        int exit_status;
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
        std::filesystem::create_directory(directory / "sub");
        std::vector<std::string> arguments = {"show", "--json"};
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

TEST(RecordSet, ChangesOnlyTheNamedFieldsInPlace) {
    struct set_case {
        const char* name;
        const char* file;
        bool exists;
        std::string before;  // the file as it stands
        std::vector<std::string> assignments;
        std::vector<placed_bytes> changed;  // the bytes that differ afterwards
    };
    const std::string long_record = pattern(2000);
    const set_case cases[] = {
        {"missing file: made as 1024 zero bytes",
         "RETURN.DTA",
         false,
         "",
         {"check_flag=-1", "counter_a=8000"},
         {{0, le16(-1)}, {6, le32(8000)}}},
        {"short file grows to one record, its bytes kept",
         "RETURN.DTA",
         true,
         pattern(9),
         {"counter_b=-2147483648"},
         {{10, le32(INT32_MIN)}}},
        {"long file: the bytes beyond 1024 stay",
         "RETURN.DTA",
         true,
         long_record,
         {"check_flag=32767", "counter_a=+2147483647", "counter_b=0", "return_tag=AB\\x00\\\\"},
         {{0, le16(INT16_MAX)},
          {6, le32(INT32_MAX)},
          {10, le32(0)},
          {26, std::string("AB\0\\", 4)}}},
        {"16-bit low edge",
         "RETURN.DTA",
         true,
         long_record.substr(0, 1024),
         {"check_flag=-32768"},
         {{0, le16(INT16_MIN)}}},
        {"control record fields and flag names",
         "CONTROL.DTA",
         true,
         long_record.substr(0, 1024),
         {"alarm_flag=set", "control_codes=02 03 03 03", "reported_limit=8010",
          "control_word_3=-1"},
         {{14, le16(-1)}, {10, "\x02\x03\x03\x03"}, {0, le32(8010)}, {8, le16(-1)}}},
        {"alarm_flag clear, control_codes packed",
         "control.dta",
         true,
         long_record.substr(0, 1024),
         {"alarm_flag=clear", "control_codes=ff00807F", "control_word_5=-32768"},
         {{14, le16(0)}, {10, std::string("\xFF\x00\x80\x7F", 4)}, {18, le16(INT16_MIN)}}},
        {"--kind for another name",
         "next.rec",
         true,
         long_record.substr(0, 1024),
         {"--kind", "return", "counter_a=1"},
         {{6, le32(1)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        if (c.exists) write_file(directory / c.file, c.before);
        const ino_t inode = inode_of(directory / c.file);
        std::vector<std::string> arguments = {"set", c.file};
        arguments.insert(arguments.end(), c.assignments.begin(), c.assignments.end());
        const run_result result = record_tool(directory, arguments);
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
        EXPECT_EQ(result.standard_error, "");
        std::string expected = c.before;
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

TEST(RecordSet, RefusesBadValuesAndWritesNothing) {
    struct refusal_case {
        const char* name;
        const char* file;
        std::vector<std::string> assignments;
        const char* message;
    };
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
        {"no FIELD=VALUE", "RETURN.DTA", {}, "FIELD=VALUE is required"},
    };
    for (const bool exists : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (exists ? ", file present" : ", file missing"));
            temp_dir directory;
            const std::string before = pattern(1500);
            if (exists) write_file(directory / c.file, before);
            std::vector<std::string> arguments = {"set", c.file};
            arguments.insert(arguments.end(), c.assignments.begin(), c.assignments.end());
            const run_result result = record_tool(directory, arguments);
            EXPECT_EQ(result.exit_status, 2);
            EXPECT_NE(result.standard_error.find(c.message), std::string::npos)
                << result.standard_error;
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

TEST(RecordNew, WritesExactlyOneFreshRecord) {
    struct new_case {
        const char* name;
        const char* file;
        std::string before;  // "" for a missing file
        std::vector<std::string> arguments;
        std::string expected;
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
         image(1024, {{0, le16(-1)}}),
         false},
        {"a long file is cut to one record, and says so",
         "CONTROL.DTA",
         pattern(3000),
         {"reported_limit=10", "alarm_flag=clear"},
         image(1024, {{0, le32(10)}}),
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
        if (inode != 0) {
            EXPECT_EQ(inode_of(directory / c.file), inode) << "rewritten in place";
        }
        EXPECT_EQ(result.standard_error.find("bytes beyond 1024 are removed") != std::string::npos,
                  c.says_cut)
            << result.standard_error;
    }
}

// A lock held by the test stands for a controller (or a run) in the middle of
// a transfer.
class held_lock {
public:
    held_lock(const std::filesystem::path& path, short type, int command) {
        descriptor_ = open(path.c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        locked_ = descriptor_ >= 0 && fcntl(descriptor_, command, &lock) == 0;
    }
    ~held_lock() {
        if (descriptor_ >= 0) close(descriptor_);
    }
    held_lock(const held_lock&) = delete;
    held_lock& operator=(const held_lock&) = delete;
    bool locked() const { return locked_; }

private:
    int descriptor_ = -1;
    bool locked_ = false;
};

TEST(RecordLocks, ConflictingLocksAreRefusedAndNothingIsWritten) {
    struct lock_case {
        const char* name;
        short held_type;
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
        held_lock lock(directory / "RETURN.DTA", c.held_type, c.held_command);
        ASSERT_TRUE(lock.locked());
        const run_result result = record_tool(directory, c.arguments);
        EXPECT_EQ(result.exit_status, c.exit_status) << result.standard_error;
        if (c.exit_status == 1) {
            EXPECT_NE(result.standard_error.find("RETURN.DTA: locked"), std::string::npos)
                << result.standard_error;
            EXPECT_EQ(result.standard_output, "") << "nothing shown of a record being written";
        }
        EXPECT_EQ(read_file(directory / "RETURN.DTA"), before);
    }
}

TEST(RecordLocks, AShowGoesOnWithTheOtherFiles) {
    temp_dir directory;
    write_file(directory / "RETURN.DTA", image(1024, {{0, le16(-1)}}));
    write_file(directory / "CONTROL.DTA", image(1024, {{0, le32(8010)}}));
    held_lock lock(directory / "RETURN.DTA", F_WRLCK, F_OFD_SETLK);
    ASSERT_TRUE(lock.locked());
    const run_result result = record_tool(directory, {"show", "--json"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(json_member(result.standard_output, "reported_limit"), "8010");
    EXPECT_EQ(result.standard_output.find("RETURN.DTA"), std::string::npos);
}

TEST(RecordCommandLine, HelpVersionAndUsageErrors) {
    struct line_case {
        const char* name;
        std::vector<std::string> arguments;
        int exit_status;
        const char* standard_output;  // a part of it
        const char* standard_error;   // a part of it
    };
    const line_case cases[] = {
        {"--help", {"--help"}, 0, "Usage: shapegen-record", ""},
        {"a command's --help", {"set", "--help"}, 0, "FIELD=VALUE", ""},
        {"--version", {"--version"}, 0, "shapegen-record ", ""},
        {"no command", {}, 2, "", "\nTry 'shapegen-record --help'.\n"},
        {"an unknown command", {"edit", "RETURN.DTA"}, 2, "", "Try 'shapegen-record --help'."},
        {"an unknown option", {"show", "--yaml"}, 2, "", "Try 'shapegen-record --help'."},
        {"set without a file", {"set"}, 2, "", "Try 'shapegen-record --help'."},
        {"a directory is no record",
         {"show", "RETURN.DTA", "--kind", "return", "sub"},
         1,
         "",
         "sub: not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        std::filesystem::create_directory(directory / "sub");
        const run_result result = record_tool(directory, c.arguments);
        EXPECT_EQ(result.exit_status, c.exit_status);
        EXPECT_NE(result.standard_output.find(c.standard_output), std::string::npos)
            << result.standard_output;
        EXPECT_NE(result.standard_error.find(c.standard_error), std::string::npos)
            << result.standard_error;
        if (c.exit_status == 2) {
            EXPECT_EQ(result.standard_error.rfind("shapegen-record: ", 0), 0U);
        }
    }
}

// What the tool says agrees with what a run does with the same record.
TEST(RecordShow, AgreesWithTheRun) {
    struct run_case {
        const char* name;
        std::vector<std::string> assignments;
        const char* next_run;
        const char* after;  // the control record's meaning after the run
    };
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
        ASSERT_EQ(record_tool(directory, arguments).exit_status, 0);
        EXPECT_EQ(
            json_member(record_tool(directory, {"show", "--json", "RETURN.DTA"}).standard_output,
                        "next_run"),
            c.next_run);

        run_options options;
        options.directory = directory.path();
        options.environment = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}};
        options.unset_environment = {"SHAPEGEN_SCREEN", "DISPLAY", "WAYLAND_DISPLAY"};
        ASSERT_EQ(run_program(shapegen_binary(), options).exit_status, 0);
        const run_result shown = record_tool(directory, {"show", "CONTROL.DTA"});
        EXPECT_NE(shown.standard_output.find(std::string("  ") + c.after + "\n"), std::string::npos)
            << shown.standard_output;
    }
}

}  // namespace
