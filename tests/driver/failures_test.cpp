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
#include <regex>

#include "driver/run_fixture.h"

namespace {

// The directory "work" beside the screen file, which the mount covers.
void make_work_directory(const temp_dir& directory) {
    std::filesystem::create_directory(directory / "work");
}

// Mounts a small private tmpfs over "work" and runs there, for the cases
// that need a full directory or a full disk. Exits 125 when this system does
// not allow it, and the case is skipped.
void mount_small_filesystem(const std::string& options) {
    char directory[4096];
    if (chdir("work") != 0 || getcwd(directory, sizeof directory) == nullptr ||
        unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", directory, "tmpfs", 0, options.c_str()) != 0 || chdir(directory) != 0) {
        _exit(125);
    }
}

// Fills the mounted filesystem to the last byte.
void fill_filesystem() {
    const int filler = open("filler", O_WRONLY | O_CREAT, 0600);
    char block[512] = {};
    while (write(filler, block, sizeof block) > 0) {
    }
    while (write(filler, block, 1) > 0) {
    }
    close(filler);
}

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
    int held_lock = -1;
    auto hold_lock = [&held_lock](const std::filesystem::path& path, short type) {
        held_lock = open(path.c_str(), O_RDWR | O_CREAT, 0644);
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        ASSERT_EQ(fcntl(held_lock, F_SETLK, &lock), 0);
    };

    const failure_case cases[] = {
        {"current directory removed",
         [](const temp_dir& d) { std::filesystem::create_directory(d / "gone"); },
         [] {
             if (chdir("gone") != 0 || rmdir("../gone") != 0) _exit(125);
         },
         "Path not found", false},
        {"no room for a new directory entry", make_work_directory,
         [] { mount_small_filesystem("size=64k,nr_inodes=1"); }, "Too many files", false},
        {"RETURN.DTA links to a missing directory",
         [](const temp_dir& d) {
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
             const rlimit limit{512, 512};
             setrlimit(RLIMIT_FSIZE, &limit);
         },
         "Disk full", true},
        {"disk full", make_work_directory,
         [] {
             mount_small_filesystem("size=16k,nr_inodes=16");
             close(open("RETURN.DTA", O_WRONLY | O_CREAT, 0644));
             close(open("CONTROL.DTA", O_WRONLY | O_CREAT, 0644));
             fill_filesystem();
         },
         "Disk full", true},
    };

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
        options.in_child = [&] {
            if (unprivileged) unprivileged();
            if (c.in_child) c.in_child();
        };

        const run_result result = run_shapegen_in(directory, options);
        if (held_lock >= 0) {
            close(held_lock);
            held_lock = -1;
        }
        if (result.exit_status == 125) {
            std::cerr << "not checked here: " << c.name
                      << ": the system does not allow the set-up\n";
            continue;
        }
        std::smatch match;
        EXPECT_TRUE(std::regex_match(result.standard_output, match, report_pattern))
            << "output: " << result.standard_output;
        EXPECT_EQ(match[1].str(), c.message);
        EXPECT_EQ(result.exit_status, 1);
        if (!c.control_written && std::filesystem::is_regular_file(directory / "CONTROL.DTA")) {
            EXPECT_EQ(read_file(directory / "CONTROL.DTA"), "") << "no control record";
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
    EXPECT_FALSE(std::filesystem::exists(directory / "CONTROL.DTA"));
    EXPECT_TRUE(std::filesystem::exists(directory / "RETURN.DTA"));
}

TEST(Failures, WithoutADisplayStandardErrorStaysQuiet) {
    struct case_ {
        const char* name;
        bool runtime_directory;
        const char* video_driver;  // nullptr: SDL's choice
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
        if (c.runtime_directory) {
            options.environment["XDG_RUNTIME_DIR"] = runtime.path().string();
        } else {
            options.unset_environment.push_back("XDG_RUNTIME_DIR");
        }
        if (c.video_driver != nullptr) {
            options.environment["SDL_VIDEODRIVER"] = c.video_driver;
            std::erase(options.unset_environment, "SDL_VIDEODRIVER");
        }
        const run_result result = run_program(shapegen_binary(), options);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.standard_error, "");
    }
}

}  // namespace
