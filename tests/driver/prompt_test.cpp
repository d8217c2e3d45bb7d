// The key prompt of the error report, through a real pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "driver/run_fixture.h"

namespace {

struct terminal_run {
    pid_t child = -1;
    int terminal = -1;
    std::string output;
};

// Starts shapegen on a pseudo-terminal in a directory where RETURN.DTA is a
// directory, so the first read fails. With output_file set, standard output
// goes there instead of the terminal.
terminal_run start_on_terminal(const temp_dir& directory, const std::string& output_file = "") {
    write_file(directory / "screen", screen_test::screen_image(3));
    std::filesystem::create_directory(directory / "RETURN.DTA");
    terminal_run run;
    run.child = forkpty(&run.terminal, nullptr, nullptr, nullptr);
    if (run.child == 0) {
        if (chdir(directory.path().c_str()) != 0) _exit(126);
        setenv("SHAPEGEN_SCREEN", (directory / "screen").c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        if (!output_file.empty()) {
            const int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, STDOUT_FILENO);
        }
        execl(shapegen_binary().c_str(), "shapegen", nullptr);
        _exit(127);
    }
    return run;
}

// Reads from the terminal until the text appears or the time is up.
bool read_until(terminal_run& run, const std::string& text, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (run.output.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{run.terminal, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[256];
        const ssize_t got = read(run.terminal, buffer, sizeof buffer);
        if (got <= 0) return run.output.find(text) != std::string::npos;
        run.output.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// Waits for the child's exit status, or -1 when it is still running then.
int wait_exit(pid_t child, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

TEST(Prompt, InteractiveReportWaitsForOneKeyAndDiscardsTypeAhead) {
    temp_dir directory;
    terminal_run run = start_on_terminal(directory);
    ASSERT_GT(run.child, 0);
    // Typed before the prompt: discarded, so it does not end the wait.
    ASSERT_EQ(write(run.terminal, "x", 1), 1);

    ASSERT_TRUE(read_until(run, "Hit any key to return to system", 10)) << run.output;
    EXPECT_NE(run.output.find("\r\nPath/File access error in module SHAPEGEN at address "),
              std::string::npos)
        << run.output;
    EXPECT_EQ(wait_exit(run.child, 1.0), -1) << "the report must wait for a key";

    ASSERT_EQ(write(run.terminal, "k", 1), 1);
    EXPECT_EQ(wait_exit(run.child, 10), 1);
    read_until(run, "\r\n\r\n", 0.5);
    const std::string prompt_text = "Hit any key to return to system";
    const auto prompt = run.output.find(prompt_text) + prompt_text.size();
    EXPECT_EQ(run.output.find('k', prompt), std::string::npos) << "the key is not echoed";
    EXPECT_NE(run.output.find("\r\n", prompt), std::string::npos) << "a line break follows";
    close(run.terminal);
}

TEST(Prompt, NoPromptWhenOutputIsRedirected) {
    temp_dir directory;
    const auto output_file = directory / "out.txt";
    terminal_run run = start_on_terminal(directory, output_file.string());
    ASSERT_GT(run.child, 0);
    EXPECT_EQ(wait_exit(run.child, 10), 1) << "must end without waiting for a key";
    const std::string output = read_file(output_file);
    EXPECT_EQ(output.find("Hit any key"), std::string::npos) << output;
    EXPECT_EQ(output.rfind("\r\nPath/File access error in module SHAPEGEN at address ", 0), 0U);
    close(run.terminal);
}

}  // namespace
