// Running out of file handles, in a child process of the test itself: a run
// started from a shell always has handles left, and the dynamic loader needs
// some before shapegen's own code starts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "driver/records.h"
#include "support/process.h"

namespace {

TEST(FileHandles, NoFreeHandleIsAPathFileAccessError) {
    temp_dir directory;
    write_file(directory / "RETURN.DTA", "");
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        close(output[0]);
        close(output[1]);
        if (chdir(directory.path().c_str()) != 0) _exit(126);
        const rlimit few{16, 16};
        setrlimit(RLIMIT_NOFILE, &few);
        while (open("/dev/null", O_RDONLY) >= 0) {
        }
        read_return_record();  // ends the run with the error report
        _exit(0);
    }
    close(output[1]);
    std::string report;
    char buffer[256];
    for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<std::size_t>(got));
    }
    close(output[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(report.rfind("\r\nPath/File access error in module SHAPEGEN at address ", 0), 0U)
        << report;
}

}  // namespace
