// An alarm run on a desktop without a session bus and without a sound server
// leaves nothing running behind it: no session bus started for it
// (dbus-launch, dbus-daemon), no sound server.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/record_bytes.h"
#include "window/xvfb.h"

namespace {

// The children of this process other than those given: with the test a
// subreaper, every process that a run started and left behind, even one that
// went into a session of its own, ends up here once the run has ended.
std::vector<pid_t> children_other_than(const std::vector<pid_t>& known) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return found;
    }
    while (const dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) {
            continue;
        }
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...: comm may hold blanks, so read after ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
            parent == getpid() && std::find(known.begin(), known.end(), pid) == known.end()) {
            found.push_back(pid);
        }
    }
    closedir(proc);
    return found;
}

std::string name_of(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

TEST(AlarmSession, AnAlarmRunWithADisplayStartsNoSessionBusAndLeavesNothingRunning) {
    if (!xvfb_installed()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    struct case_ {
        const char* name;
        std::map<std::string, std::string> environment;
    };
    const case_ cases[] = {
        {"the default choice", {}},
        {"ALSA named", {{"SDL_AUDIODRIVER", "alsa"}}},
    };
    xvfb_server xvfb;
    std::string error;
    ASSERT_TRUE(start_xvfb(640, 480, xvfb, error)) << error;
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const std::vector<pid_t> before = children_other_than({xvfb.pid});
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        write_file(dir / "RETURN.DTA", alarm_return_record());
        run_options options;
        options.directory = dir.path();
        options.environment = c.environment;
        options.environment["DISPLAY"] = xvfb.display;
        // No sound server to be found, nor a session of the user's.
        options.environment["HOME"] = dir.path().string();
        options.environment["XDG_RUNTIME_DIR"] = dir.path().string();
        options.environment["PULSE_SERVER"] = "unix:" + (dir / "no-server").string();
        options.unset_environment = {"DBUS_SESSION_BUS_ADDRESS", "SHAPEGEN_SCREEN",
                                     "WAYLAND_DISPLAY", "PULSE_RUNTIME_PATH"};
        if (c.environment.count("SDL_AUDIODRIVER") == 0) {
            options.unset_environment.push_back("SDL_AUDIODRIVER");
        }
        const run_result run = run_program(shapegen_binary(), options);
        EXPECT_FALSE(run.timed_out) << "something the run started held its output open";
        EXPECT_EQ(run.exit_status, 0) << run.standard_error;
        EXPECT_EQ(run.standard_error, "");

        std::vector<pid_t> known = before;
        known.push_back(xvfb.pid);
        for (const pid_t left : children_other_than(known)) {
            ADD_FAILURE() << "left running: " << name_of(left) << " (" << left << ")";
            kill(left, SIGKILL);
            waitpid(left, nullptr, 0);
        }
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    stop_xvfb(xvfb);
}

}  // namespace
