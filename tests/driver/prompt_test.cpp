// The key prompt of the error report, through a real pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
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
// directory, so the first read fails (or, with failing_file "CONTROL.DTA",
// the write at the end, after the figure). With output_file set, standard
// output goes there instead of the terminal.
terminal_run start_on_terminal(const temp_dir& directory, const std::string& output_file = "",
                               const char* failing_file = "RETURN.DTA") {
    write_file(directory / "screen", screen_test::screen_image(3));
    std::filesystem::create_directory(directory / failing_file);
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

// Waits for the child to end and gives its wait status; false when it is
// still running then.
bool wait_status(pid_t child, double seconds, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Waits for the child's exit status, or -1 when it is still running then.
int wait_exit(pid_t child, double seconds) {
    int status = 0;
    if (!wait_status(child, seconds, status)) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// The terminal's line modes as the program on it sees them.
tcflag_t echo_and_line_mode(int terminal_side) {
    termios modes{};
    if (tcgetattr(terminal_side, &modes) != 0) return static_cast<tcflag_t>(-1);
    return modes.c_lflag & (ECHO | ICANON);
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

TEST(Prompt, AKeyTypedDuringThePauseIsNeitherEchoedNorTaken) {
    temp_dir directory;
    terminal_run run = start_on_terminal(directory);
    ASSERT_GT(run.child, 0);
    const std::string prompt_text = "Hit any key to return to system";
    ASSERT_TRUE(read_until(run, prompt_text, 10)) << run.output;
    ASSERT_EQ(write(run.terminal, "p", 1), 1);  // within the pause

    EXPECT_FALSE(read_until(run, "p", 1.0)) << "echoed: " << run.output;
    EXPECT_EQ(wait_exit(run.child, 0.1), -1) << "the key typed during the pause is discarded";
    ASSERT_EQ(write(run.terminal, "k", 1), 1);
    EXPECT_EQ(wait_exit(run.child, 10), 1);
    read_until(run, "\r\n\r\n", 0.5);
    const auto prompt = run.output.find(prompt_text) + prompt_text.size();
    EXPECT_EQ(run.output.find_first_of("pk", prompt), std::string::npos) << run.output;
    close(run.terminal);
}

struct prompt_signal_case {
    const char* name;
    int signal;
    const char* failing_file;        // RETURN.DTA: before the mode set-up; CONTROL.DTA: after it
    double delay_seconds;            // after the prompt: 0 in the pause, 0.6 at the key wait
    bool ignored_by_caller = false;  // as under nohup: the run goes on
};

TEST(Prompt, ASignalAtThePromptRestoresTheTerminalAndTheScreenAndEndsTheRun) {
    const prompt_signal_case cases[] = {
        {"SIGINT in the pause, failed read", SIGINT, "RETURN.DTA", 0},
        {"SIGTERM at the key wait, failed read", SIGTERM, "RETURN.DTA", 0.6},
        {"SIGHUP at the key wait, failed read", SIGHUP, "RETURN.DTA", 0.6},
        {"SIGINT at the key wait, failed write after the figure", SIGINT, "CONTROL.DTA", 0.6},
        {"SIGTERM in the pause, failed write after the figure", SIGTERM, "CONTROL.DTA", 0},
        {"SIGTERM at the key wait, failed write after the figure", SIGTERM, "CONTROL.DTA", 0.6},
        {"SIGHUP at the key wait, failed write after the figure", SIGHUP, "CONTROL.DTA", 0.6},
        {"SIGHUP ignored by the caller", SIGHUP, "CONTROL.DTA", 0.6, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        // The run inherits the signal's disposition from here: ignored as
        // under nohup, or the default, whatever this test's own caller left
        // it (a shell's background job ignores SIGINT).
        struct sigaction given {};
        given.sa_handler = c.ignored_by_caller ? SIG_IGN : SIG_DFL;
        struct sigaction own {};
        sigaction(c.signal, &given, &own);
        terminal_run run = start_on_terminal(directory, "", c.failing_file);
        sigaction(c.signal, &own, nullptr);
        ASSERT_GT(run.child, 0);
        // The program's side of the terminal, kept open to read its modes. A
        // new pseudo-terminal has echo and line mode on; the program may
        // already have turned them off by now, as it does before the prompt.
        const int terminal_side = open(ptsname(run.terminal), O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal_side, 0);
        const tcflag_t modes_before = ECHO | ICANON;

        EXPECT_TRUE(read_until(run, "Hit any key to return to system", 10)) << run.output;
        EXPECT_EQ(echo_and_line_mode(terminal_side), 0U) << "echo is off once the prompt is out";
        if (c.delay_seconds > 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(c.delay_seconds));
            EXPECT_EQ(echo_and_line_mode(terminal_side), 0U) << "the key wait has no echo";
        }
        if (std::string(c.failing_file) == "CONTROL.DTA") {
            EXPECT_EQ(
                screen_test::get_u32(read_file(directory / "screen"), screen_test::mode_offset),
                19U)
                << "the figure shows while the prompt waits";
        }
        kill(run.child, c.signal);

        if (c.ignored_by_caller) {
            EXPECT_EQ(wait_exit(run.child, 0.3), -1) << "an ignored signal changes nothing";
            EXPECT_EQ(write(run.terminal, "k", 1), 1);
            EXPECT_EQ(wait_exit(run.child, 10), 1);
        } else {
            int status = 0;
            EXPECT_TRUE(wait_status(run.child, 10, status));
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
                << "wait status " << status;
        }
        EXPECT_EQ(echo_and_line_mode(terminal_side), modes_before);
        const std::string screen = read_file(directory / "screen");
        EXPECT_EQ(screen_test::get_u32(screen, screen_test::mode_offset), 3U);
        EXPECT_TRUE(screen_test::pixels_of(screen) == std::string(64000, '\0'))
            << "the text screen is clear";
        close(terminal_side);
        close(run.terminal);
    }
}

// An interactive bash on a pseudo-terminal, with job control, in the
// directory; SHAPEGEN names the binary. Its prompt is "ready> ".
terminal_run start_shell_on_terminal(const temp_dir& directory) {
    terminal_run run;
    run.child = forkpty(&run.terminal, nullptr, nullptr, nullptr);
    if (run.child == 0) {
        if (chdir(directory.path().c_str()) != 0) _exit(126);
        setenv("SHAPEGEN", shapegen_binary().c_str(), 1);
        setenv("SHAPEGEN_SCREEN", (directory / "screen").c_str(), 1);
        setenv("HISTFILE", (directory / "history").c_str(), 1);
        setenv("INPUTRC", "/dev/null", 1);
        setenv("TERM", "dumb", 1);
        setenv("PS1", "ready> ", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        signal(SIGPIPE, SIG_DFL);
        execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", nullptr);
        _exit(127);
    }
    return run;
}

// Like read_until, for text that appears after the first `from` characters.
bool read_until_after(terminal_run& run, std::size_t from, const std::string& text,
                      double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (run.output.find(text, from) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{run.terminal, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[256];
        const ssize_t got = read(run.terminal, buffer, sizeof buffer);
        if (got <= 0) return false;
        run.output.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

struct stop_at_prompt_case {
    const char* name;
    double delay_seconds;  // after the prompt: 0 in the pause, 0.6 at the key wait
};

TEST(Prompt, CtrlZAndFgAtThePromptGiveThePromptItsModesBack) {
    const stop_at_prompt_case cases[] = {
        {"Ctrl-Z in the pause", 0},
        {"Ctrl-Z at the key wait", 0.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir directory;
        write_file(directory / "screen", screen_test::screen_image(3));
        std::filesystem::create_directory(directory / "RETURN.DTA");  // the read fails
        terminal_run shell = start_shell_on_terminal(directory);
        ASSERT_GT(shell.child, 0);
        const int terminal_side = open(ptsname(shell.terminal), O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal_side, 0);

        EXPECT_TRUE(read_until(shell, "ready> ", 10)) << shell.output;
        const std::string command = "\"$SHAPEGEN\"\n";
        EXPECT_EQ(write(shell.terminal, command.data(), command.size()),
                  static_cast<ssize_t>(command.size()));
        EXPECT_TRUE(read_until(shell, "Hit any key to return to system", 10)) << shell.output;
        if (c.delay_seconds > 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(c.delay_seconds));
        }
        std::size_t from = shell.output.size();
        EXPECT_EQ(write(shell.terminal, "\x1a", 1), 1);
        EXPECT_TRUE(read_until_after(shell, from, "Stopped", 10)) << shell.output;
        EXPECT_TRUE(read_until_after(shell, from, "ready> ", 10)) << shell.output;

        from = shell.output.size();
        const std::string resume = "fg; echo \"status=$?\"\n";
        EXPECT_EQ(write(shell.terminal, resume.data(), resume.size()),
                  static_cast<ssize_t>(resume.size()));
        // fg names the job before it continues it: the shell has given the
        // terminal its own modes by then.
        EXPECT_TRUE(read_until_after(shell, from + resume.size(), "\"$SHAPEGEN\"", 10))
            << shell.output;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (echo_and_line_mode(terminal_side) != 0U &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(echo_and_line_mode(terminal_side), 0U) << "echo and line mode are off again";

        // A key typed while the pause still runs is discarded: type until one
        // is taken.
        from = shell.output.size();
        bool ended = false;
        for (int tries = 0; tries < 50 && !ended; ++tries) {
            EXPECT_EQ(write(shell.terminal, "k", 1), 1);
            ended = read_until_after(shell, from, "status=1", 0.2);
        }
        EXPECT_TRUE(ended) << "a key ends the wait: " << shell.output;
        const std::size_t status_at = shell.output.find("status=1", from);
        EXPECT_EQ(shell.output.substr(from, status_at - from).find('k'), std::string::npos)
            << "the key is not echoed: " << shell.output;

        EXPECT_EQ(write(shell.terminal, "\nexit\n", 6), 6);
        int status = 0;
        if (!wait_status(shell.child, 10, status)) {
            kill(shell.child, SIGKILL);
            waitpid(shell.child, &status, 0);
        }
        close(terminal_side);
        close(shell.terminal);
    }
}

}  // namespace
