// Failures through the real binary: each message that Linux can produce, the
// exit status, and what is left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>

#include "driver/run_fixture.h"

namespace {

// The directory "work" beside the screen file, which the mount covers.
void make_work_directory(const temp_dir& directory) {
    std::filesystem::create_directory(directory / "work");
}

// The message is only the words before " in module"; the addresses are left to the tests below.
// Either function may be null. Setting control_written turns off the check that no control record
// was left behind.
struct failure_case {
    const char* name;
    std::function<void(const temp_dir&)> prepare;  // in the test, before the run
    std::function<void()> in_child;                // in the child, before exec
    const char* message;
    bool control_written;       // a control record, perhaps partial, was being written
    bool unprivileged = false;  // run as an unprivileged user, whom permissions bind
};

TEST(Failures, EachMessageEndsTheRunWithStatus1) {
    // A lock held by this test process on a file that shapegen needs.
    std::unique_ptr<held_lock> lock;
    // F_SETLK takes a POSIX record lock, which belongs to the process and is not inherited across
    // fork, so shapegen meets it as the lock of another process. It returns at once instead of
    // waiting. The lock lives outside the lambda because it has to last from the preparation until
    // the run has ended.
    auto hold_lock = [&lock](const std::filesystem::path& path, short type) {
        lock = std::make_unique<held_lock>(path, type, F_SETLK);
        EXPECT_TRUE(lock->locked());
    };

    const failure_case cases[] = {
        {"current directory removed",
         [](const temp_dir& d) { std::filesystem::create_directory(d / "gone"); },
         [] {
             // The child enters the directory and then removes it, so its working directory no
             // longer has a name and no file can be created there. Status 125 stands for a set-up
             // that failed. _exit leaves without running the exit handlers or flushing the buffers
             // copied from the test process.
             if (chdir("gone") != 0 || rmdir("../gone") != 0) _exit(125);
         },
         "Path not found", false},
        {"no room for a new directory entry", make_work_directory,
         [] { mount_small_filesystem("work", "size=64k,nr_inodes=1"); }, "Too many files", false},
        {"RETURN.DTA links to a missing directory",
         [](const temp_dir& d) {
             // The link itself exists, but its target lies in a directory that does not, so even
             // an open that may create the file fails.
             std::filesystem::create_symlink("no-such-directory/RETURN.DTA", d / "RETURN.DTA");
         },
         nullptr, "File not found", false},
        {"RETURN.DTA is a directory",
         [](const temp_dir& d) { std::filesystem::create_directory(d / "RETURN.DTA"); }, nullptr,
         "Path/File access error", false},
        {"CONTROL.DTA is a directory",
         [](const temp_dir& d) { std::filesystem::create_directory(d / "CONTROL.DTA"); }, nullptr,
         "Path/File access error", false},
        {"RETURN.DTA refuses every access mode",
         [](const temp_dir& d) {
             // Permission bits do not stop root, so this row also sets the last field and runs as
             // an unprivileged user.
             write_file(d / "RETURN.DTA", "");
             std::filesystem::permissions(d / "RETURN.DTA", std::filesystem::perms::none);
         },
         nullptr, "Path/File access error", false, true},
        {"RETURN.DTA locked by the controller",
         [&](const temp_dir& d) { hold_lock(d / "RETURN.DTA", F_WRLCK); }, nullptr,
         "Permission denied", false},
        {"CONTROL.DTA being read by the controller",
         [&](const temp_dir& d) { hold_lock(d / "CONTROL.DTA", F_RDLCK); }, nullptr,
         "Permission denied", false},
        {"file-size limit below one record", nullptr,
         [] {
             // The limit of 512 bytes is half of a 1024-byte record and stays in force across
             // exec. A write beyond it fails with EFBIG and raises SIGXFSZ, which by default ends
             // the process; the expected report and status 1 require shapegen to outlive that
             // signal.
             const rlimit limit{512, 512};
             setrlimit(RLIMIT_FSIZE, &limit);
         },
         "Disk full", true},
        {"disk full", make_work_directory,
         [] {
             // Both files are created empty before the space is filled, so that the names exist
             // and the failure falls on the data. The earlier row with nr_inodes=1 tests the
             // opposite, a new name for which no inode is left.
             mount_small_filesystem("work", "size=16k,nr_inodes=16");
             close(open("RETURN.DTA", O_WRONLY | O_CREAT, 0644));
             close(open("CONTROL.DTA", O_WRONLY | O_CREAT, 0644));
             fill_filesystem();
         },
         "Disk full", true},
    };

    // The pattern has to match the whole output, and its first group is the message: "Disk full in
    // module SHAPEGEN at address 1A2F:0176" between its line ends gives "Disk full". The slash is
    // allowed for "Path/File access error".
    const std::regex report_pattern(
        "\r\n([A-Za-z/ ]+) in module SHAPEGEN at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        write_file(directory / "screen", screen_test::screen_image(3));
        if (c.prepare) c.prepare(directory);
        std::function<void()> unprivileged;
        if (c.unprivileged) unprivileged = run_unprivileged_in(directory.path());
        run_options options;
        // The lambda holds references to the row and to unprivileged, which both outlive the run.
        // The change of user comes before the row's own step; no row uses both.
        options.in_child = [&] {
            if (unprivileged) unprivileged();
            if (c.in_child) c.in_child();
        };

        const run_result result = run_shapegen_in(directory, options);
        // The lock is declared outside the loop, so it has to be dropped here or it would last
        // into the following cases.
        lock.reset();
        // A system may forbid mounts or a change of user, as containers often do. Such a case is
        // named on standard error and passed over, not failed.
        if (result.exit_status == 125) {
            std::cerr << "not checked here: " << c.name
                      << ": the system does not allow the set-up\n";
            continue;
        }
        std::smatch match;
        EXPECT_TRUE(std::regex_match(result.standard_output, match, report_pattern))
            << "output: " << result.standard_output;
        // Without a match the group is an empty string, so this line then fails as well but does
        // not crash.
        EXPECT_EQ(match[1].str(), c.message);
        EXPECT_EQ(result.exit_status, 1);
        // CONTROL.DTA may be missing or, in one row, a directory, so only a regular file is read.
        if (!c.control_written && std::filesystem::is_regular_file(directory / "CONTROL.DTA")) {
            EXPECT_EQ(read_file(directory / "CONTROL.DTA"), "") << "no control record";
        }
    }
}

// A record name that cannot be opened as a file for its transfer fails at
// the open, as on the original system and on Windows: a directory, and a file
// that the run may not read when it is to read it. A file opened read-only to
// be written fails at the write, and one the run may only write is written.
TEST(Failures, ANameThatCannotServeItsTransferFailsAtTheOpen) {
    // The bytes are written before the permissions are narrowed, since an ordinary user could not
    // rely on opening the file afterwards. The given permissions replace the old ones, which
    // leaves the owner nothing but the right to write.
    const auto write_only = [](const std::filesystem::path& path, const std::string& bytes) {
        write_file(path, bytes);
        std::filesystem::permissions(path, std::filesystem::perms::owner_write);
    };
    const auto read_only = [](const std::filesystem::path& path, const std::string& bytes) {
        write_file(path, bytes);
        std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    };
    struct open_case {
        const char* name;
        std::function<void(const temp_dir&)> prepare;
        const char* report;  // the report's last line, or empty for a run that ends well
    };
    const open_case cases[] = {
        {"RETURN.DTA is a directory",
         [](const temp_dir& d) { std::filesystem::create_directory(d / "RETURN.DTA"); },
         "Path/File access error in module SHAPEGEN at address 1A2F:0034"},
        {"CONTROL.DTA is a directory",
         [](const temp_dir& d) { std::filesystem::create_directory(d / "CONTROL.DTA"); },
         "Path/File access error in module SHAPEGEN at address 1A2F:0158"},
        {"CONTROL.DTA is a directory on the alarm path",
         [](const temp_dir& d) {
             // The record made with -1 sends the run down the alarm path. The expected address is
             // 1A2F:0158 as in the row above, so both paths report the same failing open of
             // CONTROL.DTA.
             write_file(d / "RETURN.DTA", return_record_bytes(-1, 8000, 0));
             std::filesystem::create_directory(d / "CONTROL.DTA");
         },
         "Path/File access error in module SHAPEGEN at address 1A2F:0158"},
        {"RETURN.DTA may only be written",
         [&](const temp_dir& d) { write_only(d / "RETURN.DTA", ""); },
         "Path/File access error in module SHAPEGEN at address 1A2F:0034"},
        {"CONTROL.DTA may only be read",
         [&](const temp_dir& d) { read_only(d / "CONTROL.DTA", ""); },
         "Path/File access error in module SHAPEGEN at address 1A2F:0176"},
        {"CONTROL.DTA may only be written",
         [&](const temp_dir& d) { write_only(d / "CONTROL.DTA", ""); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        write_file(directory / "screen", screen_test::screen_image(3));
        c.prepare(directory);
        run_options options;
        options.in_child = run_unprivileged_in(directory.path());  // permissions bind
        const run_result result = run_shapegen_in(directory, options);
        if (*c.report == '\0') {
            EXPECT_EQ(result.exit_status, 0) << result.standard_output;
            continue;
        }
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_NE(result.standard_output.find(std::string("\r\n") + c.report + "\r\n"),
                  std::string::npos)
            << result.standard_output;
    }
}

// Where a storage case runs: in "work" as the test left it, or with "work"
// covered, in the child's own mount namespace, by a small tmpfs that the child
// fills after writing the records into it, or by a read-only view of itself.
enum class storage { plain, full_tmpfs, read_only };

struct storage_case {
    const char* name;
    storage where;
    bool file_size_limit;  // run under prlimit --fsize=512
    std::optional<std::string> return_file;
    std::optional<std::string> control_file;
    const char* report;                        // "" for a normal run
    std::optional<std::string> control_after;  // nullopt: no CONTROL.DTA
};

// This runs in the child once the tmpfs is mounted, where files written earlier by the test would
// be hidden. A short write counts as a failed set-up, since a partial record would test something
// else.
void write_record_in_child(const char* name, const std::optional<std::string>& bytes) {
    if (!bytes) return;
    const int descriptor = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (descriptor < 0 ||
        write(descriptor, bytes->data(), bytes->size()) != static_cast<ssize_t>(bytes->size())) {
        _exit(125);
    }
    close(descriptor);
}

// A view of the current directory that refuses every change.
void make_work_read_only() {
    char directory[4096];
    // The new namespace and the private propagation keep these mounts away from the rest of the
    // system. The directory is bound onto itself to become a mount of its own, and a second call
    // makes it read-only, because the first bind does not apply that flag. The final chdir is
    // needed because the working directory still refers to the writable directory underneath.
    if (getcwd(directory, sizeof directory) == nullptr || unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(directory, directory, nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, directory, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0 ||
        chdir(directory) != 0) {
        _exit(125);
    }
}

TEST(Failures, ARecordTransferStoresAllOf1024BytesOrChangesNothing) {
    const std::string alarm = alarm_return_record();
    const std::string short_alarm = return_record_bytes(-1, 8000, 0, 10);
    const std::string figure = return_record_bytes(0, 0, 0);
    const std::string old_control(1500, '\x33');
    // The old file of 1500 bytes is longer than a record, so this shows that the rewrite does not
    // truncate: the new record fills bytes 0 to 1023 and the last 476 old bytes stay.
    std::string new_control = control_record_bytes(false, false);
    new_control.resize(1024, '\0');
    new_control += old_control.substr(1024);
    const std::string rewrite_full = "Disk full in module SHAPEGEN at address 1A2F:00E4";
    const std::string control_full = "Disk full in module SHAPEGEN at address 1A2F:0176";
    const std::string control_refused =
        "Path/File access error in module SHAPEGEN at address 1A2F:0176";
    const std::string rewrite_refused =
        "Path/File access error in module SHAPEGEN at address 1A2F:00E4";

    // The table keeps pointers into the report strings above, which therefore have to outlive it.
    // The size limit goes by the position of the write, so it also stops a rewrite within an
    // existing file. On the full tmpfs the old CONTROL.DTA already owns its space and can be
    // rewritten, whereas a missing one is created and stays empty.
    const storage_case cases[] = {
        {"file-size limit, alarm rewrite of a 1024-byte RETURN.DTA", storage::plain, true, alarm,
         std::nullopt, rewrite_full.c_str(), std::nullopt},
        {"file-size limit, a short RETURN.DTA growing to 1024 bytes", storage::plain, true,
         short_alarm, std::nullopt, rewrite_full.c_str(), std::nullopt},
        {"file-size limit, CONTROL.DTA over an old one", storage::plain, true, figure, old_control,
         control_full.c_str(), old_control},
        {"file-size limit, a missing CONTROL.DTA", storage::plain, true, figure, std::nullopt,
         control_full.c_str(), ""},
        {"full disk, a missing CONTROL.DTA", storage::full_tmpfs, false, figure, std::nullopt,
         control_full.c_str(), ""},
        {"full disk, CONTROL.DTA rewritten in its own space", storage::full_tmpfs, false, figure,
         old_control, "", new_control},
        {"read-only mount, alarm rewrite", storage::read_only, false, alarm, std::nullopt,
         rewrite_refused.c_str(), std::nullopt},
        {"read-only mount, CONTROL.DTA over an old one", storage::read_only, false, figure,
         old_control, control_refused.c_str(), old_control},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        write_file(directory / "screen", screen_test::screen_image(3));
        make_work_directory(directory);
        // This directory lies beside "work" and outside its mount, so it stays writable and the
        // test can read it after the run.
        std::filesystem::create_directory(directory / "after");
        if (c.where != storage::full_tmpfs) {
            if (c.return_file) write_file(directory / "work" / "RETURN.DTA", *c.return_file);
            if (c.control_file) write_file(directory / "work" / "CONTROL.DTA", *c.control_file);
        }
        run_options options;
        options.directory = directory.path();
        options.environment["SHAPEGEN_SCREEN"] = (directory / "screen").string();
        options.unset_environment = {"DISPLAY", "WAYLAND_DISPLAY"};
        // The order matters: the records go into the tmpfs before it is filled, and the read-only
        // view comes last because it covers the current directory, which has to be "work" by then.
        options.in_child = [&c] {
            if (c.where == storage::full_tmpfs) {
                mount_small_filesystem("work", "size=16k,nr_inodes=16");
                write_record_in_child("RETURN.DTA", c.return_file);
                write_record_in_child("CONTROL.DTA", c.control_file);
                fill_filesystem();
            } else if (chdir("work") != 0) {
                _exit(125);
            }
            if (c.where == storage::read_only) make_work_read_only();
        };
        // The records are copied out of the mount before it goes with the run.
        options.arguments = {"-c",
                             std::string(c.file_size_limit ? "prlimit --fsize=512 " : "") +
                                 "\"$0\"; status=$?\n"
                                 "for name in RETURN.DTA CONTROL.DTA; do\n"
                                 "    if [ -e $name ]; then cp $name ../after/ || exit 124; fi\n"
                                 "done\n"
                                 "exit $status\n",
                             shapegen_binary().string()};

        // The shell stays in the child's mount namespace after shapegen ends, long enough to copy
        // the files. It receives the binary as $0 and saves its status before the copying. prlimit
        // wraps shapegen alone, so cp is not limited. A failed copy gives 124, which fails the
        // status check, unlike 125.
        const run_result result = run_program("/bin/sh", options);
        if (result.exit_status == 125) {
            std::cerr << "not checked here: " << c.name
                      << ": the system does not allow the set-up\n";
            continue;
        }
        const std::string report(c.report);
        EXPECT_EQ(result.standard_output, report.empty() ? "" : "\r\n" + report + "\r\n");
        EXPECT_EQ(result.exit_status, report.empty() ? 0 : 1);
        // This holds also where the alarm rewrite failed: the short record must not have grown,
        // and no part of a new one may be in it.
        EXPECT_EQ(read_file(directory / "after" / "RETURN.DTA"), c.return_file.value_or(""))
            << "RETURN.DTA as it was";
        EXPECT_EQ(std::filesystem::exists(directory / "after" / "CONTROL.DTA"),
                  c.control_after.has_value());
        if (c.control_after) {
            EXPECT_EQ(read_file(directory / "after" / "CONTROL.DTA"), *c.control_after);
        }
    }
}

TEST(Failures, EachFailingOperationHasItsOwnAddress) {
    // RETURN.DTA open, CONTROL.DTA open: two different operations.
    temp_dir first;
    std::filesystem::create_directory(first / "RETURN.DTA");
    temp_dir second;
    std::filesystem::create_directory(second / "CONTROL.DTA");
    const std::string a = run_shapegen_in(first).standard_output;
    const std::string b = run_shapegen_in(second).standard_output;
    const std::string again = run_shapegen_in(first).standard_output;
    // Both runs fail with the same message, so the reports can differ only in the address. The
    // repeated run shows that the address belongs to the operation and does not change between
    // runs.
    EXPECT_NE(a, b);
    EXPECT_EQ(a, again);
}

TEST(Failures, NoDisplayIsAnIllegalFunctionCall) {
    temp_dir directory;
    run_options options;
    options.directory = directory.path();
    options.unset_environment = {"SHAPEGEN_SCREEN", "DISPLAY", "WAYLAND_DISPLAY",
                                 "SDL_VIDEODRIVER"};
    const run_result result = run_program(shapegen_binary(), options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(
        result.standard_output.rfind("\r\nIllegal function call in module SHAPEGEN at address ", 0),
        0U)
        << result.standard_output;
    // The test put neither file there, so this fixes the order of the step: RETURN.DTA is opened,
    // and created if missing, before the screen is needed, and CONTROL.DTA only after it.
    EXPECT_FALSE(std::filesystem::exists(directory / "CONTROL.DTA"));
    EXPECT_TRUE(std::filesystem::exists(directory / "RETURN.DTA"));
}

TEST(Failures, WithoutADisplayStandardErrorStaysQuiet) {
    struct case_ {
        const char* name;
        bool runtime_directory;
        const char* video_driver;  // nullptr: the program's choice
    };
    // The Wayland library complains when it looks for a display without a
    // runtime directory to find it in.
    const case_ cases[] = {
        {"with XDG_RUNTIME_DIR", true, nullptr},
        {"without XDG_RUNTIME_DIR", false, nullptr},
        {"Wayland by name without XDG_RUNTIME_DIR", false, "wayland"},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        temp_dir runtime;
        run_options options;
        options.directory = directory.path();
        options.unset_environment = {"SHAPEGEN_SCREEN", "DISPLAY", "WAYLAND_DISPLAY",
                                     "SDL_VIDEODRIVER"};
        // The runtime directory is new and empty, so a search in it finds no display socket; the
        // other cases have no such directory at all.
        if (c.runtime_directory) {
            options.environment["XDG_RUNTIME_DIR"] = runtime.path().string();
        } else {
            options.unset_environment.push_back("XDG_RUNTIME_DIR");
        }
        if (c.video_driver != nullptr) {
            options.environment["SDL_VIDEODRIVER"] = c.video_driver;
            // The name is taken off the list of variables to remove, so that the options do not
            // ask for it to be both set and unset.
            std::erase(options.unset_environment, "SDL_VIDEODRIVER");
        }
        const run_result result = run_program(shapegen_binary(), options);
        EXPECT_EQ(result.exit_status, 1);
        // The report of the failure goes to standard output, so anything here would come from a
        // library.
        EXPECT_EQ(result.standard_error, "");
    }
}

}  // namespace
