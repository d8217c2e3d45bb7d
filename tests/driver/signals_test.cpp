// SIGTERM through the real binary at moments that no prompt marks: whenever it
// comes, a run on a text-mode screen file leaves the text screen and whole
// records behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "driver/run_fixture.h"

namespace {

// How long a whole run takes here: the longest of three.
std::chrono::microseconds run_duration() {
    // Starting at zero lets the first pass set the value. The slowest of the three runs counts
    // because the sweep in the first test must also reach past the end of a slow run.
    std::chrono::microseconds longest{0};
    for (int i = 0; i < 3; ++i) {
        temp_dir directory;
        write_file(directory / "screen", screen_test::screen_image(3));
        const auto start = std::chrono::steady_clock::now();
        wait_for_child(start_shapegen(directory.path()));
        longest = std::max(longest, std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start));
    }
    return longest;
}

// The W... macros must be asked in this order: WEXITSTATUS means something only after WIFEXITED,
// and WTERMSIG only after WIFSIGNALED. Any other status is shown as the raw number.
std::string describe(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

TEST(Signals, SIGTERMAtAnyMomentLeavesTheTextScreenAndWholeRecords) {
    const std::string return_bytes = return_record_bytes(0, 0, 0);
    // The old record is all 0xAA and the new one ends in 1004 zero bytes, so a file holding part
    // of each equals neither.
    const std::string old_control(1024, '\xAA');
    const std::string new_control = control_record_bytes(false, false) + std::string(1004, '\0');
    // The delays step through a whole run, from before the program's own code
    // starts to after its end.
    constexpr int steps = 80;
    // Multiplying before dividing keeps the integer arithmetic from reducing 5 / 4 to 1. A longest
    // run of 80000 us gives steps of 1250 us, and the last delay, 79 x 1250 = 98750 us, falls
    // after that run's end.
    const auto step_length = run_duration() * 5 / 4 / steps;
    for (int step = 0; step < steps; ++step) {
        const auto delay = step_length * step;
        SCOPED_TRACE("SIGTERM after " + std::to_string(delay.count()) + " us");
        temp_dir directory;
        write_file(directory / "screen", screen_test::screen_image(3));
        write_file(directory / "RETURN.DTA", return_bytes);
        write_file(directory / "CONTROL.DTA", old_control);

        const pid_t child = start_shapegen(directory.path());
        // This must stop the test before kill: a process id of 0 would signal the test's own
        // process group, and -1 every process it may signal.
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(delay);
        // In the late steps the child may already have ended. It keeps its process id until it is
        // waited for, so the signal has to come before wait_for_child.
        kill(child, SIGTERM);
        const int status = wait_for_child(child);

        // An early signal kills the run and a late one finds it finished, so both ends pass, but a
        // nonzero exit status does not.
        const bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
        EXPECT_TRUE(ended || killed) << describe(status);
        const std::string screen = read_file(directory / "screen");
        EXPECT_EQ(screen_test::get_u32(screen, screen_test::mode_offset), 3U) << describe(status);
        EXPECT_TRUE(screen_test::pixels_of(screen) == std::string(64000, '\0'))
            << "the text screen is clear; " << describe(status);
        EXPECT_TRUE(read_file(directory / "RETURN.DTA") == return_bytes);
        const std::string control = read_file(directory / "CONTROL.DTA");
        EXPECT_TRUE(control == old_control || control == new_control)
            << "a control record is written whole or not at all; " << describe(status);
    }
}

TEST(Signals, SIGTERMDuringTheAlarmTuneLeavesTheCountersZeroedAndNoControlRecord) {
    temp_dir directory;
    const std::string screen_before = screen_test::screen_image(3);
    write_file(directory / "screen", screen_before);
    const std::string return_bytes = return_record_bytes(-1, 8000, 9000);
    write_file(directory / "RETURN.DTA", return_bytes);
    std::string zeroed = return_bytes;
    put_32(zeroed, 6, 0);
    put_32(zeroed, 10, 0);

    const pid_t child = start_shapegen(directory.path());
    ASSERT_GT(child, 0);
    // The counters are zeroed just before the tune, which plays for 2.5 s
    // before the run goes on: once RETURN.DTA holds them and the run has
    // closed it, the tune is on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((read_file(directory / "RETURN.DTA") != zeroed ||
            child_holds_file(child, directory / "RETURN.DTA")) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(child, SIGTERM);
    const int status = wait_for_child(child);

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << describe(status);
    EXPECT_TRUE(read_file(directory / "RETURN.DTA") == zeroed);
    EXPECT_FALSE(std::filesystem::exists(directory / "CONTROL.DTA"));
    EXPECT_TRUE(read_file(directory / "screen") == screen_before) << "the display is not touched";
}

}  // namespace
