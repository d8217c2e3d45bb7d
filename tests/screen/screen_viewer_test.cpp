// The viewer, shapegen-screen show, on a screen file that goes wrong under it:
// the real binary with SDL_VIDEODRIVER=dummy, which needs no display.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/process.h"
#include "support/screen_helpers.h"

namespace {

using namespace screen_test;

// The viewer running beside the test, its output in files of the directory.
class running_viewer {
public:
    running_viewer(const temp_dir& directory, const std::filesystem::path& screen)
        : output_(directory / "viewer.out"), errors_(directory / "viewer.err") {
        // Both files are made before the fork because the child opens them without O_CREAT, and so
        // that wait_for_output can read them at once.
        write_file(output_, "");
        write_file(errors_, "");
        pid_ = fork();
        if (pid_ == 0) {
            const int output = open(output_.c_str(), O_WRONLY | O_TRUNC);
            const int errors = open(errors_.c_str(), O_WRONLY | O_TRUNC);
            if (output < 0 || errors < 0 || dup2(output, STDOUT_FILENO) < 0 ||
                dup2(errors, STDERR_FILENO) < 0) {
                // _exit leaves out the exit handlers and the flushing of buffers that the child
                // copied from the test process. 126 means that the redirection failed, 127 below
                // that the program could not be run.
                _exit(126);
            }
            // Set after the fork, so the test's own environment stays as it is.
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            const std::string program = shapegen_screen_binary().string();
            execl(program.c_str(), program.c_str(), "show", screen.c_str(), nullptr);
            _exit(127);
        }
    }
    // Also ends the viewer when a failed ASSERT leaves the test early.
    ~running_viewer() { stop(); }
    running_viewer(const running_viewer&) = delete;
    running_viewer& operator=(const running_viewer&) = delete;

    // Waits until the text is in its standard output (or error) the given
    // number of times.
    bool wait_for_output(const std::string& text, int times, bool errors = false) const {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            if (count_of(read_file(errors ? errors_ : output_), text) >= times) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < give_up && running());
        // One more look, since the viewer may have written the text and ended between the last
        // read and the check of running().
        return count_of(read_file(errors ? errors_ : output_), text) >= times;
    }

    // A child can be waited for only once, so the call that finds it ended keeps its status for
    // stop(). The test for pid_ <= 0 matters after a failed fork: waitpid with -1 would take any
    // child, and kill with -1 would signal every process it may.
    bool running() const {
        if (pid_ <= 0 || ended_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            end_status_ = status;
        }
        return !ended_;
    }

    // Ends it with SIGTERM, as a window manager's close does; its wait status.
    int stop() {
        if (running()) {
            kill(pid_, SIGTERM);
            // At most 500 waits of 10 ms, about 5 seconds, before SIGKILL.
            for (int i = 0; i < 500 && running(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (running()) {
                kill(pid_, SIGKILL);
                // This wait may block, as SIGKILL cannot be caught or ignored.
                waitpid(pid_, &end_status_, 0);
                ended_ = true;
            }
        }
        // A later call finds ended_ set, sends nothing and returns the same status.
        return end_status_;
    }

    std::string errors() const { return read_file(errors_); }

private:
    static int count_of(const std::string& text, const std::string& part) {
        int count = 0;
        // Going on from at + 1 also counts overlapping matches: "aa" is in "aaa" twice.
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }

    std::filesystem::path output_;
    std::filesystem::path errors_;
    pid_t pid_ = -1;
    // Mutable, as running() is const but records the end.
    mutable bool ended_ = false;
    mutable int end_status_ = 0;
};

TEST(ViewerOnABrokenFile, ShowsThatTheFileIsUnusableAndPicksItUpAgainWhenWhole) {
    temp_dir directory;
    const auto screen = directory / "screen";
    const std::string picture = screen_image(19, pattern_pixels(), 2);
    write_file(screen, picture);
    running_viewer viewer(directory, screen);
    ASSERT_TRUE(viewer.wait_for_output("showing " + screen.string() + " (", 1)) << viewer.errors();

    struct shortening {
        const char* name;
        std::uintmax_t size;
    };
    // With pages of 4096 bytes, the last page of 64800 bytes starts at 61440, so 64000 ends inside
    // it. Reading a mapped page wholly past the end raises SIGBUS, but the rest of that last page
    // reads as zeros without a signal.
    const shortening cases[] = {
        {"emptied: every page of the mapping is gone", 0},
        {"cut to its first page: the pixels are gone", 1000},
        {"cut inside its last page: no page is gone, the end is", 64000},
    };
    const std::string unusable =
        screen.string() + ": is no longer 64800 bytes; shown black until it is whole again\n";
    int times = 0;
    for (const auto& c : cases) {
        // The output files are not emptied between cases, so the third case waits for the third
        // message.
        ++times;
        std::filesystem::resize_file(screen, c.size);
        EXPECT_TRUE(viewer.wait_for_output(unusable, times, true))
            << c.name << ": " << viewer.errors();
        // Leaves the viewer time to fail after its message, while the file is still short.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(viewer.running()) << c.name;

        write_file(screen, picture);  // in place, as cp does
        EXPECT_TRUE(viewer.wait_for_output("showing " + screen.string() + " again\n", times))
            << c.name << ": " << viewer.errors();
    }
    const int status = viewer.stop();
    // A viewer killed by the SIGTERM itself fails here: it has to catch the signal and exit with
    // 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                : "exit status " + std::to_string(WEXITSTATUS(status)));
    EXPECT_EQ(read_file(screen), picture) << "the viewer never changes the file";
}

}  // namespace
