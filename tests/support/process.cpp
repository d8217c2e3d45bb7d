/*
 * Starts programs in child processes for the tests, feeds and captures their streams, and turns
 * their ends into results. run_program forks, lets the child set up its streams, directory and
 * environment, runs an optional hook and then execs, while the parent polls the pipes until both
 * outputs end or the deadline passes. The functions from run_unprivileged_in,
 * mount_small_filesystem and output_terminal do their work inside such a child, after fork and
 * before exec, so they report failure by exit status and not by exception. start_shapegen leaves
 * its child running, and the caller must later reap it with end_child or wait_for_child.
 */
#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/magic.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

bool tight_limits_testable() {
#ifdef SHAPEGEN_TEST_INSTRUMENTED
    return false;
#else
    return true;
#endif
}

std::filesystem::path memory_directory() {
    struct statfs status {};
    const std::filesystem::path shared_memory = "/dev/shm";
    // f_flags carries the same ST_ bits as statvfs, which is where ST_NOEXEC comes from. A shared
    // memory directory mounted noexec is passed over, as a program copied there could not start.
    if (statfs(shared_memory.c_str(), &status) == 0 && status.f_type == TMPFS_MAGIC &&
        (status.f_flags & ST_NOEXEC) == 0 && access(shared_memory.c_str(), W_OK) == 0) {
        return shared_memory;
    }
    return std::filesystem::temp_directory_path();
}

held_lock::held_lock(const std::filesystem::path& path, short type, int command) {
    descriptor_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // The zeroed l_start and l_len make the lock run from the first byte to the end of the file,
    // however far it grows. F_OFD_SETLK also requires the zero l_pid.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    locked_ = descriptor_ >= 0 && fcntl(descriptor_, command, &lock) == 0;
}

held_lock::~held_lock() {
    // Closing the descriptor is what gives up the lock. A lock of the process (F_SETLK) goes as
    // soon as the process closes any descriptor of that file, so a test that opens and closes the
    // file itself loses it early.
    if (descriptor_ >= 0) close(descriptor_);
}

std::filesystem::path find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream directories(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string directory; std::getline(directories, directory, ':');) {
        // An empty entry in PATH traditionally means the working directory; here it is skipped.
        if (directory.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(directory) / name;
        std::error_code ignored;
        // X_OK also holds for a directory that may be searched, so the file type is checked as
        // well.
        if (access(candidate.c_str(), X_OK) == 0 &&
            std::filesystem::is_regular_file(candidate, ignored)) {
            return candidate;
        }
    }
    return {};
}

void remove_faketime_leftovers(pid_t child) {
    const std::string pid = std::to_string(child);
    std::error_code ignored;
    std::filesystem::remove("/dev/shm/faketime_shm_" + pid, ignored);
    std::filesystem::remove("/dev/shm/sem.faketime_sem_" + pid, ignored);
}

run_result run_program(const std::filesystem::path& program, const run_options& options) {
    int input_pipe[2];
    int output_pipe[2];
    int error_pipe[2];
    // Close-on-exec matters in the child, which inherits both ends of each pipe: if the program
    // kept the write end of its own input, it would never see the end of that input. The copies
    // that dup2 makes do not carry the flag.
    if (pipe2(input_pipe, O_CLOEXEC) != 0 || pipe2(output_pipe, O_CLOEXEC) != 0 ||
        pipe2(error_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(input_pipe[0], STDIN_FILENO);
        dup2(output_pipe[1], STDOUT_FILENO);
        dup2(error_pipe[1], STDERR_FILENO);
        // This comes after the redirection, so a test can also list 0, 1 or 2 to start the program
        // without that stream.
        for (const int descriptor : options.closed_descriptors) {
            close(descriptor);
        }
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) {
            // _exit skips the exit handlers and the stdio buffers copied from the test process,
            // which would otherwise run or be written twice.
            _exit(126);
        }
        for (const auto& [name, value] : options.environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        // Removal follows setting, so a name given in both lists ends up unset.
        for (const auto& name : options.unset_environment) {
            unsetenv(name.c_str());
        }
        // The hook sees the new working directory and environment, so relative paths in it start
        // from options.directory. It runs last because it may drop the rights that the earlier
        // steps need.
        if (options.in_child) {
            options.in_child();
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& argument : options.arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent must drop its copies of the output write ends, or the reads below would never
    // meet the end of the output.
    close(input_pipe[0]);
    close(output_pipe[1]);
    close(error_pipe[1]);

    // A child that ends or closes its input early would otherwise kill the test with SIGPIPE; now
    // the write fails instead. The setting stays in force for the test process after the return.
    signal(SIGPIPE, SIG_IGN);
    std::size_t input_written = 0;
    int input_fd = input_pipe[1];
    if (options.standard_input.empty()) {
        close(input_fd);
        input_fd = -1;
    }
    run_result result;
    const auto deadline = start + std::chrono::duration<double>(options.timeout_seconds);
    int open_outputs = 2;
    // The loop waits for the end of both outputs, not for the child's exit, so a descendant that
    // still holds one of them keeps it going until the deadline.
    while (open_outputs > 0) {
        pollfd fds[3] = {
            {output_pipe[0], POLLIN, 0}, {error_pipe[0], POLLIN, 0}, {input_fd, POLLOUT, 0}};
        // The cast drops fractions: with 0.4 ms left the count is 0 and the run counts as timed
        // out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            kill(child, SIGKILL);
            break;
        }
        // An output already closed has descriptor -1, which poll skips with no events; the
        // finished input is left out by the count.
        poll(fds, input_fd >= 0 ? 3 : 2, static_cast<int>(left.count()));
        for (int i = 0; i < 2; ++i) {
            // When the writer is gone and nothing is buffered, POLLHUP can come alone; the read
            // then returns 0 and marks the end.
            if ((fds[i].revents & (POLLIN | POLLHUP)) != 0 && fds[i].fd >= 0) {
                char buffer[4096];
                const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
                if (got <= 0) {
                    close(fds[i].fd);
                    (i == 0 ? output_pipe[0] : error_pipe[0]) = -1;
                    --open_outputs;
                } else {
                    (i == 0 ? result.standard_output : result.standard_error)
                        .append(buffer, static_cast<std::size_t>(got));
                }
            }
        }
        if (input_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t put = write(input_fd, options.standard_input.data() + input_written,
                                      options.standard_input.size() - input_written);
            if (put > 0) {
                input_written += static_cast<std::size_t>(put);
            }
            // A failed write ends only the feeding, not the run. Closing after the last byte gives
            // the child its end of input.
            if (put <= 0 || input_written == options.standard_input.size()) {
                close(input_fd);
                input_fd = -1;
            }
        }
    }
    if (input_fd >= 0) close(input_fd);
    if (output_pipe[0] >= 0) close(output_pipe[0]);
    if (error_pipe[0] >= 0) close(error_pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    remove_faketime_leftovers(child);
    result.elapsed_seconds = seconds_since(start);
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // A run killed at the deadline arrives here with SIGKILL, and its exit_status stays -1.
        result.signal = WTERMSIG(status);
    }
    return result;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int end_child(pid_t child, int signal_number, double patience_seconds) {
    kill(child, signal_number);
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    pid_t ended = 0;
    // WNOHANG gives 0 while the child still runs. The check comes before the clock, so a child
    // that has already ended is reaped even with a patience of 0.
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 &&
           seconds_since(start) < patience_seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        // No real wait status is negative, so -1 marks the forced kill for the return below. A
        // child ended by a signal also gives -1.
        status = -1;
    }
    remove_faketime_leftovers(child);
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t start_shapegen(const std::filesystem::path& directory,
                     const std::map<std::string, std::string>& environment, int* terminal) {
    // forkpty already puts the child's three standard streams on the new terminal, so only the
    // plain fork redirects them.
    const pid_t child = terminal != nullptr ? forkpty(terminal, nullptr, nullptr, nullptr) : fork();
    if (child == 0) {
        if (terminal == nullptr) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        if (chdir(directory.c_str()) != 0) _exit(126);
        // Set before the caller's variables, which may therefore replace it, while the display
        // variables are removed after them and cannot be brought back. The directory should be
        // absolute: after the chdir, a relative "run" would lead to run/run/screen.
        setenv("SHAPEGEN_SCREEN", (directory / "screen").c_str(), 1);
        for (const auto& [name, value] : environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execl(shapegen_binary().c_str(), "shapegen", nullptr);
        _exit(127);
    }
    return child;
}

// Blocks without a time limit and gives the raw wait status, to be taken apart with WIFEXITED and
// its like, where end_child gives an exit status.
int wait_for_child(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    remove_faketime_leftovers(child);
    return status;
}

std::filesystem::path shapegen_binary() { return SHAPEGEN_BINARY; }
std::filesystem::path shapegen_in(const std::filesystem::path& directory) {
    const auto copy = directory / ".bin" / "shapegen";
    return std::filesystem::exists(copy) ? copy : shapegen_binary();
}
std::filesystem::path shapegen_screen_binary() { return SHAPEGEN_SCREEN_BINARY; }
std::filesystem::path shapegen_render_binary() { return SHAPEGEN_RENDER_BINARY; }
std::filesystem::path shapegen_record_binary() { return SHAPEGEN_RECORD_BINARY; }

std::function<void()> run_unprivileged_in(const std::filesystem::path& directory) {
    if (geteuid() != 0) {
        return {};
    }
    constexpr uid_t unprivileged = 65534;
    // The copy is made before the walk, so that it is handed over too. Files that the test adds
    // after this call keep their owner.
    std::filesystem::create_directory(directory / ".bin");
    std::filesystem::copy_file(shapegen_binary(), directory / ".bin" / "shapegen",
                               std::filesystem::copy_options::overwrite_existing);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        // lchown changes a symbolic link itself; chown would follow a link to /dev/null and give
        // away the device.
        if (lchown(entry.path().c_str(), unprivileged, unprivileged) != 0) {
            throw std::runtime_error("cannot hand over " + entry.path().string());
        }
    }
    // The recursive walk does not yield the directory it starts from.
    if (chown(directory.c_str(), unprivileged, unprivileged) != 0) {
        throw std::runtime_error("cannot hand over " + directory.string());
    }
    return [] {
        // The user goes last: once setuid has given up root, the groups could no longer be
        // changed.
        if (setgroups(0, nullptr) != 0 || setgid(unprivileged) != 0 || setuid(unprivileged) != 0) {
            _exit(125);
        }
    };
}

void mount_small_filesystem(const std::filesystem::path& directory, const std::string& options) {
    char mounted[4096];
    // getcwd turns the path into an absolute one for mount. Making the mounts private in the new
    // namespace keeps the tmpfs from spreading to the rest of the system, and the last chdir is
    // needed because the working directory would otherwise remain the one underneath the mount.
    if (chdir(directory.c_str()) != 0 || getcwd(mounted, sizeof mounted) == nullptr ||
        unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mounted, "tmpfs", 0, options.c_str()) != 0 || chdir(mounted) != 0) {
        _exit(125);
    }
}

void fill_filesystem() {
    const int filler = open("filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    char block[512] = {};
    while (write(filler, block, sizeof block) > 0) {
    }
    // Single bytes take up whatever room is left when a whole block no longer goes in.
    while (write(filler, block, 1) > 0) {
    }
    close(filler);
}

output_terminal::output_terminal() {
    controller_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (controller_ < 0 || grantpt(controller_) != 0 || unlockpt(controller_) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    // ptsname returns a buffer that a later call may overwrite, so the path is copied.
    device_path_ = ptsname(controller_);
}

output_terminal::~output_terminal() { close(controller_); }

std::function<void()> output_terminal::in_child() const {
    // The path is captured by value, but the device lasts only while the controller is open, so
    // the object must outlive the child's start. In run_program this replaces the pipe on standard
    // output, and the captured output stays empty.
    return [path = device_path_] {
        const int terminal = open(path.c_str(), O_RDWR | O_NOCTTY);
        if (terminal < 0 || dup2(terminal, STDOUT_FILENO) < 0) {
            _exit(125);
        }
        close(terminal);
    };
}

std::filesystem::path source_directory() { return SHAPEGEN_SOURCE_DIR; }

std::vector<std::string> option_names_in(const std::string& text) {
    std::vector<std::string> names;
    // A name counts only at the start or after white space or one of the listed marks, so
    // "shapegen-record" yields no "-record", while "[-v|--raw]" yields "-v" and "--raw". The
    // second group leaves out the mark before the name.
    const std::regex option(R"((^|[\s\[(|,'*])(--?[a-z][a-z-]*))");
    for (auto match = std::sregex_iterator(text.begin(), text.end(), option);
         match != std::sregex_iterator(); ++match) {
        const std::string name = (*match)[2];
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

std::vector<std::string> bash_completions(const std::string& program,
                                          const std::vector<std::string>& words,
                                          const std::filesystem::path& directory) {
    const std::filesystem::path file = source_directory() / "completions" / program;
    run_options options;
    options.directory = directory;
    // "bash" becomes $0, the completion file $1 and the program's name, the first of words, $2.
    // The function's name is cut out of what complete -p prints, between "-F " and the next space.
    // After the shift only words remain: for "shapegen" and "--ti", COMP_CWORD is 1, the index of
    // the last word.
    options.arguments = {"-c",
                         "source \"$1\" || exit 3\n"
                         "registered=$(complete -p \"$2\") || exit 4\n"
                         "function=${registered#*-F }; function=${function%% *}\n"
                         "shift\n"
                         "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1))\n"
                         "\"$function\" && printf '%s\\n' \"${COMPREPLY[@]}\"\n",
                         "bash", file.string()};
    options.arguments.insert(options.arguments.end(), words.begin(), words.end());
    const run_result result = run_program("/bin/bash", options);
    // Status 3 means that the file could not be sourced and 4 that it registers nothing; a
    // completion function that returns nonzero also ends up here.
    if (result.exit_status != 0) {
        throw std::runtime_error(file.string() + " offers no completion for " + program + ": " +
                                 result.standard_error);
    }
    std::vector<std::string> offered;
    std::istringstream lines(result.standard_output);
    for (std::string line; std::getline(lines, line);) {
        // With an empty COMPREPLY, printf still writes one empty line, which is not an offer.
        if (!line.empty()) offered.push_back(line);
    }
    return offered;
}
