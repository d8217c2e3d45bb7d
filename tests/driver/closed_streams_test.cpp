// A controller that starts shapegen with standard streams closed: the records
// receive nothing but records, whatever the run reports. One whose pipes have
// no reader any more loses only the text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/run_fixture.h"
#include "support/stream_faults.h"

namespace {

// Runs shapegen with standard descriptors that are closed, or that are pipes nobody reads, and
// checks what is left in the records, the log and the screen file. Closed descriptors are a danger
// to the records because open returns the lowest free number: a record opened while 1 is free
// would become standard output, and text printed later would land in it. The first test therefore
// closes descriptors and holds a lock that forces an error report. The other two break pipes,
// where a write raises SIGPIPE, and check that the run still ends in its usual way, or by the
// signal it was sent.
struct closed_streams {
    const char* name;
    std::vector<int> descriptors;
};

// The lock type and the alarm flag together choose the operation that fails. With F_RDLCK on
// RETURN.DTA the first read succeeds, and only the rewrite that an alarm causes meets the lock.
struct controller_lock {
    const char* name;
    const char* file;  // the record file the controller locks
    short type;
    bool alarm;  // the return record fires the alarm
};

// Every file in the directory that holds any part of the error report.
std::vector<std::string> files_with_report_text(const temp_dir& directory) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory.path())) {
        if (!entry.is_regular_file()) continue;
        const std::string bytes = read_file(entry.path());
        // Either fragment is enough, so a report that was cut short or only partly overwritten is
        // still found.
        if (bytes.find("SHAPEGEN") != std::string::npos ||
            bytes.find("Permission denied") != std::string::npos) {
            found.push_back(entry.path().filename().string());
        }
    }
    return found;
}

TEST(ClosedStreams, ARecordNeverReceivesTheErrorReport) {
    const closed_streams streams[] = {
        {"standard output closed", {STDOUT_FILENO}},
        {"standard error closed", {STDERR_FILENO}},
        {"all three closed", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}},
        {"standard output and error closed", {STDOUT_FILENO, STDERR_FILENO}},
    };
    // A write lock stops the read; a read lock lets the run read but not write.
    const controller_lock locks[] = {
        {"RETURN.DTA locked at the read", "RETURN.DTA", F_WRLCK, false},
        {"CONTROL.DTA locked at the write", "CONTROL.DTA", F_RDLCK, false},
        {"RETURN.DTA locked at the alarm rewrite", "RETURN.DTA", F_RDLCK, true},
    };
    const std::string old_control(1024, '\xAA');
    for (const auto& s : streams) {
        for (const auto& l : locks) {
            SCOPED_TRACE(std::string(s.name) + ", " + l.name);
            temp_dir directory;
            // Without an alarm the run does not rewrite RETURN.DTA and goes on to CONTROL.DTA,
            // which the second lock needs.
            const std::string return_bytes =
                l.alarm ? alarm_return_record() : return_record_bytes(0, 0, 0);
            write_file(directory / "RETURN.DTA", return_bytes);
            write_file(directory / "CONTROL.DTA", old_control);

            // These locks belong to a process and do not pass to a child, so the run meets this
            // one as a stranger's. A process also drops its locks on a file when it closes any
            // descriptor for it, so the records are written before this line and not read again
            // until the run is over.
            auto lock = std::make_unique<held_lock>(directory / l.file, l.type, F_SETLK);
            EXPECT_TRUE(lock->locked());
            run_options options;
            options.closed_descriptors = s.descriptors;
            const run_result result = run_shapegen_in(directory, options);
            lock.reset();

            // The status still tells the controller of the failure when no open stream is left to
            // carry the report.
            EXPECT_EQ(result.exit_status, 1);
            // Comparing inside EXPECT_TRUE keeps a failure from printing two binary records.
            EXPECT_TRUE(read_file(directory / "RETURN.DTA") == return_bytes)
                << "RETURN.DTA changed";
            EXPECT_TRUE(read_file(directory / "CONTROL.DTA") == old_control)
                << "CONTROL.DTA changed";
            EXPECT_EQ(files_with_report_text(directory), std::vector<std::string>{});
            // Here standard output is open, so the report must arrive there. Searching backwards
            // from position 0 makes this a test of the beginning only; the address that follows
            // depends on the lock.
            if (s.descriptors == std::vector<int>{STDERR_FILENO}) {
                EXPECT_EQ(
                    result.standard_output.rfind("\r\nPermission denied in module SHAPEGEN", 0), 0U)
                    << result.standard_output;
            }
        }
    }
}

struct broken_pipe_run {
    const char* name;
    std::vector<int> broken;  // the descriptors that are broken pipes
    bool control_fails;       // CONTROL.DTA cannot be written: the report after the figure
    bool usable_log;          // else the log's failure goes to standard error
};

TEST(ClosedStreams, ABrokenPipeLosesOnlyTheTextAndTheRunEndsAsItWouldHave) {
    // A broken stream matters only if something is written to it. The rows that break standard
    // error therefore also have an unusable log, whose failure is reported there.
    const broken_pipe_run runs[] = {
        {"output broken, error report after the figure", {STDOUT_FILENO}, true, true},
        {"output broken, figure", {STDOUT_FILENO}, false, true},
        {"error broken, unusable log, error report after the figure", {STDERR_FILENO}, true, false},
        {"error broken, unusable log, figure", {STDERR_FILENO}, false, false},
        {"both broken, unusable log, error report after the figure",
         {STDOUT_FILENO, STDERR_FILENO},
         true,
         false},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        temp_dir directory;
        write_file(directory / "RETURN.DTA", return_record_bytes(0, 0, 0));
        if (r.control_fails) {
            // A directory under the record's name cannot be opened for writing even by root, whom
            // permission bits would not stop.
            std::filesystem::create_directory(directory / "CONTROL.DTA");
        }
        // The directory "missing" is never created, so a log inside it cannot be opened.
        const auto log = r.usable_log ? directory / "run.log" : directory / "missing" / "run.log";
        run_options options;
        options.environment.emplace("SHAPEGEN_LOG", log.string());
        std::vector<std::function<void()>> faults;
        for (const int descriptor : r.broken) {
            faults.push_back(with_stream_fault(descriptor, stream_fault::broken_pipe));
        }
        // The faults are prepared in the test but applied in the child, which leaves the test's
        // own streams working. The list is captured by value, so the function carries its own
        // copy.
        options.in_child = [faults] {
            for (const auto& fault : faults) fault();
        };
        const run_result result = run_shapegen_in(directory, options);

        // SIGPIPE ends a process by default. That would cut the run off before it restored the
        // mode or wrote its log line.
        EXPECT_EQ(result.signal, 0) << "ended by signal " << result.signal;
        EXPECT_EQ(result.exit_status, r.control_fails ? 1 : 0);
        const std::string screen = read_file(directory / "screen");
        EXPECT_EQ(screen_test::get_u32(screen, screen_test::mode_offset), 3U)
            << "the start-up mode is back";
        // 64000 is 320 * 200, one byte a pixel.
        EXPECT_TRUE(screen_test::pixels_of(screen) == std::string(64000, '\0'))
            << "the text screen is clear";
        if (!r.control_fails) {
            EXPECT_EQ(read_file(directory / "CONTROL.DTA").size(), 1024U);
        }
        if (r.usable_log) {
            const std::string line = read_file(log);
            // One line for the whole run: a failed write of the text must not add a second one.
            EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
            const std::string outcome =
                r.control_fails ? R"("outcome":"Path/File access error")" : R"("outcome":"ok")";
            EXPECT_NE(line.find(outcome), std::string::npos) << line;
            EXPECT_NE(line.find(r.control_fails ? R"("exit_status":1)" : R"("exit_status":0)"),
                      std::string::npos)
                << line;
        }
    }
}

TEST(ClosedStreams, ASignalEndsTheRunByItselfWhenStandardErrorIsABrokenPipe) {
    temp_dir directory;
    write_file(directory / "screen", screen_test::screen_image(3));
    const std::string return_bytes = return_record_bytes(-1, 8000, 9000);
    write_file(directory / "RETURN.DTA", return_bytes);
    // The return record with the 32-bit values at offsets 6 and 10 set to zero and every other
    // byte kept, which is how the file looks once the run has reset its counters.
    std::string zeroed = return_bytes;
    put_32(zeroed, 6, 0);
    put_32(zeroed, 10, 0);
    const auto unusable_log = directory / "missing" / "run.log";
    const auto stderr_broken = with_stream_fault(STDERR_FILENO, stream_fault::broken_pipe);
    // Forked by hand because the test needs the process number while the run is still going.
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        stderr_broken();
        // _exit leaves without flushing the buffers or running the exit handlers that the child
        // copied from the test. A failure here shows up below as an exit instead of a death by
        // signal.
        if (chdir(directory.path().c_str()) != 0) _exit(126);
        setenv("SHAPEGEN_SCREEN", (directory / "screen").c_str(), 1);
        setenv("SHAPEGEN_LOG", unusable_log.c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execl(shapegen_binary().c_str(), "shapegen", nullptr);
        _exit(127);
    }
    // Must come before kill: a failed fork returns -1, and kill with -1 signals every process the
    // user may signal.
    ASSERT_GT(child, 0);
    // The counters are zeroed just before the alarm tune, which plays for
    // 2.5 s: the signal comes during it, and its handler reports the log.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A read in the middle of the rewrite merely compares unequal and is tried again. After 10 s
    // the signal is sent anyway, so a run that never gets this far cannot hang the loop.
    while (read_file(directory / "RETURN.DTA") != zeroed &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    // Exiting with a status after the handler is not enough, and neither is death by SIGPIPE while
    // it reports: the parent must see SIGTERM itself.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
}

}  // namespace
