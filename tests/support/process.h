// Helpers for end-to-end tests: files and their locks, and running the real
// binaries with captured output (temporary directories and whole files: in
// test_files.h, for both hosts' tests).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/test_files.h"

// A directory on a memory file system (/dev/shm when it is a tmpfs that may
// be written and may hold programs), else the system's temporary directory:
// for the tests that time a run, where the records' syncs to a disk would
// add time of their own.
std::filesystem::path memory_directory();

// Whether a program of this build can start under tight limits of the
// process (address space, processes, descriptors): not in the sanitizers'
// builds, whose runtimes reserve terabytes of address space, open files and
// may start threads of their own before the program's code runs.
bool tight_limits_testable();

// A lock on the whole file (made when missing), held by the test for as long
// as the object lives: it stands for a controller, or another run, in the
// middle of a transfer. type is F_RDLCK or F_WRLCK; command is F_SETLK for a
// lock of this process, F_OFD_SETLK for one of the open file.
class held_lock {
public:
    held_lock(const std::filesystem::path& path, short type, int command);
    ~held_lock();
    held_lock(const held_lock&) = delete;
    held_lock& operator=(const held_lock&) = delete;
    // Whether the lock was granted.
    bool locked() const { return locked_; }

private:
    int descriptor_ = -1;
    bool locked_ = false;
};

// The first executable file of that name in a directory of PATH
// (/usr/bin:/bin when PATH is unset), or empty when there is none.
std::filesystem::path find_program(const std::string& name);

struct run_options {
    std::vector<std::string> arguments;              // argv[1..]
    std::filesystem::path directory;                 // working directory; empty: inherit
    std::map<std::string, std::string> environment;  // set in the child
    std::vector<std::string> unset_environment;      // removed in the child
    std::string standard_input;                      // fed to the child, then closed
    std::vector<int> closed_descriptors;             // closed in the child before exec
    std::function<void()> in_child;                  // runs in the child before exec
    double timeout_seconds = 30;                     // killed after this
};

struct run_result {
    int exit_status = -1;  // -1 when killed by a signal
    int signal = 0;        // the signal that ended it, if any
    bool timed_out = false;
    std::string standard_output;
    std::string standard_error;
    double elapsed_seconds = 0;
};

run_result run_program(const std::filesystem::path& program, const run_options& options);

// Seconds on the steady clock since start, for bounded waits.
double seconds_since(std::chrono::steady_clock::time_point start);

// Sends a child of the test the signal (none when 0), waits up to
// patience_seconds for it to end and then kills it with SIGKILL, and removes
// what libfaketime left of it. Gives its exit status, or -1 when it did not
// exit by itself within the time.
int end_child(pid_t child, int signal_number, double patience_seconds);

// Starts shapegen in the directory on its screen file there ("screen"), with no
// display server and with the given variables set, without waiting for it: on
// a new pseudo-terminal when terminal is given (the controller's descriptor
// comes back there), else with the standard streams on /dev/null. Gives the
// child's pid.
pid_t start_shapegen(const std::filesystem::path& directory,
                     const std::map<std::string, std::string>& environment = {},
                     int* terminal = nullptr);

// Waits for a child that start_shapegen started, removes what libfaketime left
// of it (see remove_faketime_leftovers) and gives its wait status.
int wait_for_child(pid_t child);

// Paths of the built programs.
std::filesystem::path shapegen_binary();
// libfaketime, preloaded into a program whose clock a test pins, keeps a
// semaphore and a shared memory segment named after the process and removes
// them only at a normal exit, which shapegen never takes: this removes those
// of an ended child of the test, so that they neither pile up in /dev/shm
// (where every PulseAudio client looks) nor meet a later process with the same
// number. run_program does it for the programs it runs.
void remove_faketime_leftovers(pid_t child);

// The copy of shapegen that run_unprivileged_in left in the directory, or else
// the built one.
std::filesystem::path shapegen_in(const std::filesystem::path& directory);
std::filesystem::path shapegen_screen_binary();
std::filesystem::path shapegen_render_binary();
std::filesystem::path shapegen_record_binary();

// When the tests run as root, file permissions do not stop the program: this
// gives the directory and everything in it to the unprivileged user, and
// returns the pre-exec hook that runs the child as that user. Without root it
// returns an empty hook. The unprivileged user may not reach the build tree, so
// a copy of shapegen goes into the directory's ".bin" (see shapegen_in).
std::function<void()> run_unprivileged_in(const std::filesystem::path& directory);

// For the cases that need a full directory or a full disk, in a child before
// exec: mounts a small private tmpfs (with mount options such as
// "size=16k,nr_inodes=16") over the directory, relative to the working one,
// and runs there. Exits 125 when this system does not allow it, and the test
// leaves the case unchecked.
void mount_small_filesystem(const std::filesystem::path& directory, const std::string& options);
// Fills the working directory's file system to the last byte, with the file
// "filler".
void fill_filesystem();

// A pseudo-terminal to put on a child's standard output, for programs that
// behave differently on a terminal. What the child writes there is not read.
class output_terminal {
public:
    output_terminal();
    ~output_terminal();
    output_terminal(const output_terminal&) = delete;
    output_terminal& operator=(const output_terminal&) = delete;
    // The pre-exec hook (run_options::in_child) that makes it standard output.
    std::function<void()> in_child() const;

private:
    int controller_ = -1;
    std::string device_path_;
};

// The repository's own directory, for files kept beside the code.
std::filesystem::path source_directory();

// Every option name (-x, --name) that a text mentions, each once.
std::vector<std::string> option_names_in(const std::string& text);

// The words that the repository's bash completion for program offers on the
// command line words (the program's name first, the word being completed
// last), run in directory. Throws when the file does not register a
// completion for the program.
std::vector<std::string> bash_completions(const std::string& program,
                                          const std::vector<std::string>& words,
                                          const std::filesystem::path& directory);
