// The exchange records through the real binary: what RETURN.DTA and
// CONTROL.DTA hold after a run, for the record contents and file states that
// the controller can leave behind.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/run_fixture.h"
#include "support/json_reader.h"

namespace {

// Size in bytes of one exchange record. It is the default "size" of a return record in the JSON
// table, the length a short RETURN.DTA is padded to, and the part of CONTROL.DTA that a run
// replaces.
constexpr std::size_t record_size = 1024;

// A missing file and an empty one are different cases: nullopt writes no RETURN.DTA at all, while
// an empty string writes a file of zero bytes. The two flags are expected results, not input.
struct record_case {
    std::string name;
    std::optional<std::string> return_file;  // nullopt: missing
    bool check_flag_set;
    bool alarm;
};

// Builds the RETURN.DTA expected after an alarm. Bytes 6 to 13 become zero, a short record is
// padded with zeros to 1024 bytes, and a longer one keeps its tail. A 10-byte record loses bytes 6
// to 9 and grows to 1024; a 3000-byte one changes in eight bytes only. The argument is a copy, so
// the caller still has the original.
std::string zero_counters(std::string bytes) {
    for (std::size_t i = 6; i < 14 && i < bytes.size(); ++i) bytes[i] = 0;
    if (bytes.size() < record_size) bytes.resize(record_size, '\0');
    return bytes;
}

// The step cases of tests/data/return_record_cases.json, which the Windows
// runs read as well: a return record (its fields and size, or null for no
// file) and what the run makes of it.
std::vector<record_case> shared_record_cases() {
    std::string error;
    const auto table = read_json(
        read_file(source_directory() / "tests" / "data" / "return_record_cases.json"), &error);
    if (!table) throw std::runtime_error("return_record_cases.json: " + error);
    // Fields of a return record may be left out of the table: an absent one takes the default
    // given here. One that is present must start with a whole number, or std::stoll throws.
    const auto number = [](const json_value& record, const char* name, long long otherwise) {
        const json_value* value = record.member(name);
        return value == nullptr ? otherwise : std::stoll(value->text);
    };
    std::vector<record_case> cases;
    for (const json_value& entry : table->elements) {
        // Name, check_flag_set, alarm and return_record are required in every entry; only the
        // fields inside the return record have defaults.
        record_case c{entry.member("name")->string, std::nullopt,
                      entry.member("check_flag_set")->boolean, entry.member("alarm")->boolean};
        const json_value& record = *entry.member("return_record");
        // A null return_record leaves return_file at nullopt, which makes the test start without
        // the file.
        if (record.type == json_value::kind::object) {
            c.return_file =
                return_record_bytes(static_cast<std::int16_t>(number(record, "check_flag", 0)),
                                    static_cast<std::int32_t>(number(record, "counter_a", 0)),
                                    static_cast<std::int32_t>(number(record, "counter_b", 0)),
                                    static_cast<std::size_t>(number(record, "size", record_size)));
        }
        cases.push_back(c);
    }
    return cases;
}

// Runs the binary once per table entry, each time in a fresh directory, then compares both records
// and the screen file with what the entry's two flags call for.
TEST(Records, RunPathAndRecordsFollowTheReturnRecord) {
    const std::vector<record_case> cases = shared_record_cases();
    // With an empty table the loop would check nothing and the test would still pass.
    ASSERT_FALSE(cases.empty());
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
        // The first 20 bytes are compared with the expected fields, and the rest must be zero. The
        // minimum keeps substr from throwing when the file is shorter: at 12 bytes it yields an
        // empty string, and the mismatch is reported as a plain failure.
        EXPECT_EQ(control.substr(std::min<std::size_t>(20, control.size())),
                  std::string(record_size - 20, '\0'));

        // A missing RETURN.DTA counts as empty, so on the figure path the run must leave behind a
        // new file of zero bytes.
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
            // The comparison runs from byte 800 to the end of the file, so it also fixes the total
            // size at 64800 bytes.
            EXPECT_EQ(screen_after.substr(800), std::string(64000, '\0'));
        }
    }
}

// Starts with a 3000-byte CONTROL.DTA and no RETURN.DTA, so both flags are expected to be clear.
// Afterwards bytes 0 to 19 hold the fields, 20 to 1023 are zero, and 1024 to 2999 still hold the
// old filler.
TEST(Records, ControlRecordReplacesOnlyTheFirst1024Bytes) {
    temp_dir directory;
    std::string old_control(3000, '\x5A');
    write_file(directory / "CONTROL.DTA", old_control);

    const run_result result = run_shapegen_in(directory);
    ASSERT_EQ(result.exit_status, 0) << result.standard_output;

    const std::string control = read_file(directory / "CONTROL.DTA");
    // Stops the test here on a wrong size, since the substr calls below throw if the file is
    // shorter than their start. It also shows that the run did not truncate the file.
    ASSERT_EQ(control.size(), 3000U);
    EXPECT_EQ(control.substr(0, 20), control_record_bytes(false, false));
    EXPECT_EQ(control.substr(20, record_size - 20), std::string(record_size - 20, '\0'));
    EXPECT_EQ(control.substr(record_size), old_control.substr(record_size));
}

struct read_only_case {
    const char* name;
    const char* read_only_file;
    std::string return_file;
    // Only tested for being empty or not. The word "report" in the cases is a marker; the text
    // really compared is the constant in the test.
    const char* expected_output;  // empty: a normal run
};

TEST(Records, ReadOnlyFiles) {
    // Ends just before the address, so the check on the start of the output holds for whatever
    // address follows.
    const std::string report = "\r\nPath/File access error in module SHAPEGEN at address ";
    // The first two cases sit on either side of the alarm limit. A first counter of 7999 takes the
    // figure path, which never writes RETURN.DTA, so read-only does no harm; 8000 raises the
    // alarm, which has to rewrite the file and fails.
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
        // The old file is written only for the case that makes it read-only. The alarm case needs
        // CONTROL.DTA to be absent, because it checks that the failed run did not create one.
        if (std::string(c.read_only_file) == "CONTROL.DTA") {
            write_file(directory / "CONTROL.DTA", old_control);
        }
        write_file(directory / "screen", screen_test::screen_image(3));
        std::filesystem::permissions(directory / c.read_only_file,
                                     std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
        run_options options;
        // Root is not held back by permission bits, so a run as root could write the read-only
        // files and the two report cases would not fail as expected.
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

// The links of a step directory that others may write. The test runs the
// step as root; "nobody" plants links as another user would.
constexpr uid_t other_user = 65534;

// Makes a symbolic link as the given user (root: as the test itself).
void make_link(const std::filesystem::path& target, const std::filesystem::path& link, uid_t user) {
    // The user change is made in a child process, because a process that gives up root with setuid
    // cannot take it back, and the test needs root for later cases.
    const pid_t child = fork();
    if (child == 0) {
        // The group has to change first: after setuid the child no longer has the right to change
        // it.
        if (user != 0 && (setgid(user) != 0 || setuid(user) != 0)) _exit(1);
        _exit(symlink(target.c_str(), link.c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "cannot make " << link;
}

struct link_case {
    const char* name;
    const char* record;  // the record that is a link
    // A relative target is resolved from the directory that holds the link, so "../victim" in the
    // step directory leads to the victim file one level up.
    const char* target;  // where the link leads, from the step directory
    uid_t link_owner;    // who made the link
    uid_t step_owner;    // who owns the step directory
    // The address that ends the error report, compared in full: the cases expect 1A2F:0034 when
    // RETURN.DTA is refused and 1A2F:0158 when CONTROL.DTA is.
    const char* report;  // "" for a normal run
};

// A link made by the other user is refused in root's step directory but followed in one that user
// owns. Root's own links are followed, unless they lead to a further link that is refused: the
// fourth case goes through root's link to one the other user made in the shared directory.
TEST(Records, ALinkIsFollowedOnlyWhenTheRunningUserOrTheDirectoryOwnerMadeIt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to have another user plant links";
    const std::string access_error = "Path/File access error in module SHAPEGEN at address ";
    const link_case cases[] = {
        {"RETURN.DTA planted to a victim", "RETURN.DTA", "../victim", other_user, 0, "1A2F:0034"},
        {"CONTROL.DTA planted to a victim", "CONTROL.DTA", "../victim", other_user, 0, "1A2F:0158"},
        {"CONTROL.DTA planted to a file it would create", "CONTROL.DTA", "../new-file", other_user,
         0, "1A2F:0158"},
        {"the operator's link on to one that was planted", "RETURN.DTA", "../shared/RETURN.DTA", 0,
         0, "1A2F:0034"},
        {"the operator's own RETURN.DTA link", "RETURN.DTA", "../kept/RETURN.DTA", 0, 0, ""},
        {"the operator's own CONTROL.DTA link to a new file", "CONTROL.DTA", "../kept/CONTROL.DTA",
         0, 0, ""},
        {"a link of the step directory's owner", "RETURN.DTA", "../kept/RETURN.DTA", other_user,
         other_user, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir top;
        const auto step = top / "step";
        std::filesystem::create_directories(step);
        std::filesystem::create_directories(top / "kept");
        std::filesystem::create_directories(top / "shared");
        // The step directory, and a shared one, are open to every user.
        std::filesystem::permissions(top.path(), std::filesystem::perms::all);
        // The mode is set without the sticky bit. Linux's own limit on following symbolic links
        // applies only in sticky directories that all may write, so a refusal here comes from the
        // program and not from the kernel.
        std::filesystem::permissions(step, std::filesystem::perms::all);
        std::filesystem::permissions(top / "shared", std::filesystem::perms::all);
        ASSERT_EQ(chown(step.c_str(), c.step_owner, c.step_owner), 0);
        const std::string victim = "root:x:0:0:root:/root:/bin/bash\n";
        write_file(top / "victim", victim);
        // The check flag is set and the counter of 100 is far below the alarm, so a run that reads
        // this record takes the figure path, leaves the file unchanged and writes a control record
        // with the flag set.
        const std::string kept = return_record_bytes(1, 100, 0);
        write_file(top / "kept" / "RETURN.DTA", kept);
        make_link("../victim", top / "shared" / "RETURN.DTA", other_user);
        const std::string other_record =
            std::string(c.record) == "RETURN.DTA" ? "CONTROL.DTA" : "RETURN.DTA";
        // When CONTROL.DTA is the link, a plain RETURN.DTA lets the run get as far as writing it.
        // When RETURN.DTA is the link, CONTROL.DTA is left out, so that its absence shows the run
        // ended at the read.
        if (other_record == "RETURN.DTA") write_file(step / other_record, kept);
        make_link(c.target, step / c.record, c.link_owner);

        write_file(top / "screen", screen_test::screen_image(3));
        run_options options;
        options.directory = step;
        options.environment["SHAPEGEN_SCREEN"] = (top / "screen").string();
        options.unset_environment = {"DISPLAY", "WAYLAND_DISPLAY"};
        const run_result result = run_program(shapegen_binary(), options);
        EXPECT_EQ(read_file(top / "victim"), victim) << "the victim is as it was";
        // Opening a dangling link with O_CREAT would create the file it points to.
        EXPECT_FALSE(std::filesystem::exists(top / "new-file"));
        EXPECT_EQ(read_file(top / "kept" / "RETURN.DTA"), kept);
        // A run that swapped a new file into place under the record's name would have replaced the
        // link.
        EXPECT_TRUE(std::filesystem::is_symlink(step / c.record)) << "the link stays";
        if (std::string(c.report).empty()) {
            EXPECT_EQ(result.exit_status, 0) << result.standard_output;
            EXPECT_EQ(result.standard_output, "");
            EXPECT_EQ(read_file(step / "CONTROL.DTA").substr(0, 20),
                      control_record_bytes(true, false));
            continue;
        }
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.standard_output, "\r\n" + access_error + c.report + "\r\n");
        if (std::string(c.record) == "RETURN.DTA") {
            EXPECT_FALSE(std::filesystem::exists(step / "CONTROL.DTA"));
        }
    }
}

// The system calls of one run on the record files, in order: "open NAME
// created" or "open NAME", then "write NAME", "sync NAME", "close NAME", and
// "sync directory" for the step directory.
std::vector<std::string> record_calls(const std::string& trace, const std::string& step) {
    std::vector<std::string> calls;
    // strace -y: each descriptor with its path, as in "fdatasync(3</d/CONTROL.DTA>) = 0".
    const std::regex open_line(R"(openat\((.*)\) += \d+<([^>]*)>)");
    // Both patterns want a result that starts with a digit, so a failed call, which ends in "=
    // -1", is not listed. A line such as "close(3</d/RETURN.DTA>) = 0" gives the call name and the
    // path.
    const std::regex descriptor_line(R"((\w+)\(\d+<([^>]*)>.*\) += \d+)");
    // strace -f splits a call that another thread's call interrupts in two
    // lines, "PID call(... <unfinished ...>" and "PID <... call resumed>...":
    // joined again here, so that the record calls of a run whose sound or
    // display threads run beside them are read whole.
    std::map<std::string, std::string> unfinished_by_pid;
    std::istringstream lines(trace);
    for (std::string text; std::getline(lines, text);) {
        const std::string pid = text.substr(0, text.find(' '));
        // For example, "12 fdatasync(3</d/CONTROL.DTA> <unfinished ...>" is kept up to the cut,
        // and "12 <... fdatasync resumed>) = 0" later completes it to "12
        // fdatasync(3</d/CONTROL.DTA>) = 0". One entry per thread is enough, as a thread is in one
        // call at a time. A split call takes its place in the list where it ends.
        if (const auto cut = text.find(" <unfinished ...>"); cut != std::string::npos) {
            unfinished_by_pid[pid] = text.substr(0, cut);
            continue;
        }
        if (const auto resumed = text.find(" resumed>"); resumed != std::string::npos &&
                                                          unfinished_by_pid.contains(pid)) {
            text = unfinished_by_pid[pid] + text.substr(resumed + std::strlen(" resumed>"));
            unfinished_by_pid.erase(pid);
        }
        std::smatch m;
        if (std::regex_search(text, m, open_line)) {
            const auto name = std::filesystem::path(m[2].str()).filename().string();
            if (name == "RETURN.DTA" || name == "CONTROL.DTA") {
                // Decided by the flag alone: an open with O_CREAT is listed as created even if the
                // file was already there.
                const bool created = m[1].str().find("O_CREAT") != std::string::npos;
                calls.push_back("open " + name + (created ? " created" : ""));
            }
            continue;
        }
        if (!std::regex_search(text, m, descriptor_line)) continue;
        const std::string call = m[1];
        const std::string path = m[2];
        const auto name = std::filesystem::path(path).filename().string();
        const bool sync = call == "fdatasync" || call == "fsync";
        if (name == "RETURN.DTA" || name == "CONTROL.DTA") {
            if (call == "pwrite64") calls.push_back("write " + name);
            if (sync) calls.push_back("sync " + name);
            if (call == "close") calls.push_back("close " + name);
        } else if (sync && path == step) {
            // Needs an exact match, so the caller passes the canonical path, the form in which
            // strace prints a descriptor's directory.
            calls.push_back("sync directory");
        }
    }
    return calls;
}

struct durability_case {
    const char* name;
    std::optional<std::string> return_file;
    bool control_exists;
    std::vector<std::string> calls;
};

// Runs the binary under strace and compares the whole list of record calls, so an extra, missing
// or misplaced call fails the case, not only a missing sync.
TEST(Records, EachRecordWrittenIsSyncedBeforeItsFileCloses) {
    const std::filesystem::path strace = "/usr/bin/strace";
    if (!std::filesystem::exists(strace)) GTEST_SKIP() << "strace is not installed";
    const std::vector<std::string> read_return = {"open RETURN.DTA", "close RETURN.DTA"};
    const std::vector<std::string> rewrite_return = {"open RETURN.DTA", "write RETURN.DTA",
                                                     "sync RETURN.DTA", "close RETURN.DTA"};
    const std::vector<std::string> write_control = {"open CONTROL.DTA", "write CONTROL.DTA",
                                                    "sync CONTROL.DTA", "close CONTROL.DTA"};
    // Creating a record is a step of its own: the empty file is closed and the directory synced,
    // which puts the new name on the disk, before the file is opened again for the write.
    const std::vector<std::string> create_control = {"open CONTROL.DTA created",
                                                     "close CONTROL.DTA", "sync directory"};
    auto joined = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // On the alarm path the order is read, rewrite RETURN.DTA, create CONTROL.DTA, write it: 2 + 4
    // + 3 + 4 = 13 calls. The counters are therefore cleared on disk before the control record
    // exists.
    const durability_case cases[] = {
        {"figure path, CONTROL.DTA there", return_record_bytes(0, 0, 0), true,
         joined({read_return, write_control})},
        {"figure path, CONTROL.DTA created", return_record_bytes(0, 0, 0), false,
         joined({read_return, create_control, write_control})},
        {"alarm path, CONTROL.DTA created", alarm_return_record(), false,
         joined({read_return, rewrite_return, create_control, write_control})},
        {"RETURN.DTA created, figure path", std::nullopt, true,
         joined({{"open RETURN.DTA created", "close RETURN.DTA", "sync directory"},
                 read_return,
                 write_control})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        if (c.return_file) write_file(directory / "RETURN.DTA", *c.return_file);
        if (c.control_exists) write_file(directory / "CONTROL.DTA", std::string(1024, '\x33'));
        run_options options;
        // These are strace's arguments, with the binary last. The filter has to name every call
        // that record_calls looks for, or that call would be missing from the list.
        options.arguments = {"-f",
                             "-y",
                             "-o",
                             (directory / "trace").string(),
                             "-e",
                             "trace=openat,pwrite64,fdatasync,fsync,close",
                             shapegen_binary().string()};
        options.directory = directory.path();
        write_file(directory / "screen", screen_test::screen_image(3));
        options.environment["SHAPEGEN_SCREEN"] = (directory / "screen").string();
        options.unset_environment = {"DISPLAY", "WAYLAND_DISPLAY"};
        const run_result result = run_program(strace, options);
        const std::string trace = read_file(directory / "trace");
        // Some systems forbid tracing, and strace then fails without writing a trace. Such a case
        // is passed over with a note; a failure that left a trace still counts below.
        if (result.exit_status != 0 && trace.empty()) {
            std::cerr << "not checked here: " << c.name << ": strace cannot trace here\n";
            continue;
        }
        // strace ends with the exit status of the program it traced, so this checks the run
        // itself.
        EXPECT_EQ(result.exit_status, 0) << result.standard_output << result.standard_error;
        EXPECT_EQ(record_calls(trace, std::filesystem::canonical(directory.path()).string()),
                  c.calls);
    }
}

}  // namespace
