/*
 * Runs a private PulseAudio or PipeWire server with a null sink, and records what programs play
 * into it. The constructor starts the daemons in order, waiting for sockets and for answers from
 * pactl, and collects the reasons for a failure as text. Programs under test then run with an
 * environment that leads to this server, while parec writes the sink's monitor to a raw file that
 * the sample readers load. Daemons and recorder are child processes that share one start and stop
 * path, and each stops when its object goes.
 */
#include "support/sound_server.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

const char* const sound_server_sink = "shapegen_capture";

namespace {

using namespace std::chrono_literals;

// Low among the real-time priorities: the daemons need only to run before
// ordinary processes.
constexpr int daemon_realtime_priority = 10;
// The limit for each single wait, not for the whole startup.
constexpr auto startup_patience = 15s;

// In a child before exec: as root, the real-time round-robin class that a
// desktop's sound server gets, ahead of every ordinary process, kept when the
// child becomes the unprivileged user. (Not root, it runs as it is.)
void take_the_daemons_class() {
    // Pid 0 means the calling process, and the class survives exec. The result is not checked: if
    // the call is refused, the child goes on in its ordinary class.
    if (geteuid() == 0) {
        sched_param parameters{};
        parameters.sched_priority = daemon_realtime_priority;
        sched_setscheduler(0, SCHED_RR, &parameters);
    }
}

// Close-on-exec applies to this descriptor only: the copies that dup2 makes on the standard
// streams stay open in the new program.
int open_for_child(const std::filesystem::path& path) {
    if (path.empty()) {
        return open("/dev/null", O_WRONLY | O_CLOEXEC);
    }
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

}  // namespace

background_process::~background_process() { stop(); }

// True means that the fork worked, not that the program runs: a failed exec shows only later, when
// the child has ended with status 127.
bool background_process::start(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment,
                               const std::function<void()>& in_child,
                               const std::filesystem::path& output,
                               const std::filesystem::path& error_log) {
    const std::filesystem::path executable = find_program(program);
    if (executable.empty()) {
        return false;
    }
    const int output_fd = open_for_child(output);
    const int error_fd = open_for_child(error_log);
    const int input_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // All the strings are in place before any pointer to them is taken, since a growing vector
    // would move them. The list is built before the fork, so the child need not build it.
    std::vector<std::string> argv_strings = {executable.string()};
    argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argv_strings) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // A sound daemon or a recorder that misses a cycle of its graph cuts
        // a gap into the recording, and the tests that run beside it can
        // keep every core busy.
        take_the_daemons_class();
        // This and the real-time class come before in_child, which may give up root.
        dup2(input_fd, STDIN_FILENO);
        dup2(output_fd, STDOUT_FILENO);
        dup2(error_fd, STDERR_FILENO);
        for (const auto& [name, value] : environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        if (in_child) {
            in_child();
        }
        execv(argv[0], argv.data());
        // _exit skips the exit handlers and buffered output that the child copied from the test
        // process.
        _exit(127);
    }
    // The child holds its own copies, so the parent's can go at once.
    close(output_fd);
    close(error_fd);
    close(input_fd);
    return pid_ > 0;
}

// waitpid gives 0 while the child lives, and a child halted by SIGSTOP still counts as running.
// Once it has ended, the call reaps it, and a later call gets an error, which also reads as false.
bool background_process::running() const {
    return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
}

bool background_process::send_signal(int signal_number) const {
    return running() && kill(pid_, signal_number) == 0;
}

void background_process::stop() {
    if (pid_ <= 0) {
        return;
    }
    // SIGTERM goes first and SIGCONT follows through end_child: a halted process would leave
    // SIGTERM pending until it is continued. After five seconds end_child uses SIGKILL.
    kill(pid_, SIGTERM);
    end_child(pid_, SIGCONT, 5);
    // Makes a second stop, such as the destructor's after an explicit one, do nothing.
    pid_ = -1;
}

sound_server::sound_server(sound_server_kind kind) {
    // Made before the directory is handed over below, so that they too belong to the user the
    // daemons run as.
    std::filesystem::create_directories(runtime_ / "config");
    std::filesystem::create_directories(runtime_ / "state");
    // A runtime directory must be open to its owner alone.
    std::filesystem::permissions(runtime_.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    // The hook is empty without root. The second call is made for the change of ownership only, so
    // its hook is dropped.
    as_user_ = run_unprivileged_in(runtime_.path());
    run_unprivileged_in(work_.path());

    const auto environment = client_environment();
    const auto pactl_succeeds = [&](const std::vector<std::string>& arguments) {
        run_options options;
        options.arguments = arguments;
        // Keeps a server that accepts the connection but never answers from blocking the wait
        // below for good.
        options.timeout_seconds = 10;
        const std::filesystem::path pactl = find_program("pactl");
        return !pactl.empty() && run_as_user(pactl, options).exit_status == 0;
    };
    // Tries before it looks at the clock, so there is always at least one attempt. An attempt
    // begun just before the deadline may run past it by its own timeout.
    const auto wait_for_pactl = [&](const std::vector<std::string>& arguments) {
        const auto deadline = std::chrono::steady_clock::now() + startup_patience;
        while (!pactl_succeeds(arguments)) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(100ms);
        }
        return true;
    };
    const std::string sink_format = "rate=48000 channels=1 format=s16le";

    // The chain stops at the first step that fails. The socket's path may exist before the server
    // answers, hence the pactl query after it.
    if (kind == sound_server_kind::pulseaudio) {
        if (!start_daemon("pulseaudio",
                          {"--daemonize=no", "-n", "--exit-idle-time=-1", "--log-target=stderr",
                           "--load=module-null-sink sink_name=" + std::string(sound_server_sink) +
                               " " + sink_format,
                           "--load=module-native-protocol-unix"}) ||
            !wait_for_path(runtime_ / "pulse" / "native") || !wait_for_pactl({"info"})) {
            // Appended, so that a note from start_daemon about a missing program stays in front.
            failure_ += "PulseAudio did not start";
        }
        if (ready()) {
            protocol_daemon_ = daemons_.front().get();
        }
        return;
    }

    // PipeWire's session manager needs a session bus; the daemons find each
    // other through the runtime directory.
    if (!start_daemon("dbus-daemon", {"--session", "--nofork",
                                      "--address=" + environment.at("DBUS_SESSION_BUS_ADDRESS")}) ||
        !wait_for_path(runtime_ / "bus") || !start_daemon("pipewire", {}) ||
        !wait_for_path(runtime_ / "pipewire-0") || !start_daemon("wireplumber", {}) ||
        !start_daemon("pipewire-pulse", {}) || !wait_for_path(runtime_ / "pulse" / "native") ||
        !wait_for_pactl({"info"}) ||
        !pactl_succeeds({"load-module", "module-null-sink",
                         "sink_name=" + std::string(sound_server_sink) + " " + sink_format}) ||
        !wait_for_pactl({"set-default-sink", sound_server_sink})) {
        failure_ += "PipeWire did not start";
        return;
    }
    // The last daemon started is pipewire-pulse, which serves the PulseAudio socket, so signals
    // meant for the server go to it.
    protocol_daemon_ = daemons_.back().get();
}

sound_server::~sound_server() {
    // A recorder on a stopped server would not end on SIGTERM.
    signal_server(SIGCONT);
    // The recorder goes while its server still runs; the daemons follow in reverse order of their
    // start, so none loses one it depends on.
    recorder_.stop();
    while (!daemons_.empty()) {
        daemons_.back()->stop();
        daemons_.pop_back();
    }
}

// Home, configuration and state all lie in the private directory, so the daemons and clients are
// not pointed at the files of whoever runs the tests. The socket paths must match those that the
// constructor waits for.
std::map<std::string, std::string> sound_server::client_environment() const {
    const std::string runtime = runtime_.path().string();
    return {{"XDG_RUNTIME_DIR", runtime},
            {"HOME", runtime},
            {"XDG_CONFIG_HOME", runtime + "/config"},
            {"XDG_STATE_HOME", runtime + "/state"},
            {"PULSE_SERVER", "unix:" + runtime + "/pulse/native"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime + "/bus"}};
}

void sound_server::write_work_file(const std::string& name, const std::string& bytes) const {
    write_file(work_.path() / name, bytes);
    // As root, the new file would belong to root, so the directory is handed over again after each
    // write.
    run_unprivileged_in(work_.path());
}

run_result sound_server::run_as_user(const std::filesystem::path& program,
                                     run_options options) const {
    return run_in_work_directory(program, std::move(options), as_user_);
}

run_result sound_server::run_as_user_ahead_of_the_load(const std::filesystem::path& program,
                                                       run_options options) const {
    // The class is taken first because it needs root, which become_user gives up.
    return run_in_work_directory(program, std::move(options), [become_user = as_user_] {
        take_the_daemons_class();
        if (become_user) {
            become_user();
        }
    });
}

run_result sound_server::run_in_work_directory(const std::filesystem::path& program,
                                               run_options options,
                                               std::function<void()> in_child) const {
    for (const auto& [name, value] : client_environment()) {
        // emplace leaves an existing entry alone, so a variable set by the caller wins over the
        // server's.
        options.environment.emplace(name, value);
    }
    if (options.directory.empty()) {
        options.directory = work_.path();
    }
    // Replaces any hook that the caller put in the options.
    options.in_child = std::move(in_child);
    return run_program(program, options);
}

bool sound_server::wait_for_path(const std::filesystem::path& path) const {
    const auto deadline = std::chrono::steady_clock::now() + startup_patience;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

bool sound_server::start_daemon(const std::string& program,
                                const std::vector<std::string>& arguments) {
    auto daemon = std::make_unique<background_process>();
    // Standard output is dropped, and standard error goes to a log named after the program in the
    // runtime directory.
    if (!daemon->start(program, arguments, client_environment(), as_user_, {},
                       runtime_ / (program + ".log"))) {
        failure_ += program + " is not installed; ";
        return false;
    }
    // The vector holds pointers, so protocol_daemon_ stays valid when the vector grows.
    daemons_.push_back(std::move(daemon));
    return true;
}

// Records in the format the sink was created with, 48000 mono 16-bit samples a second, so no
// conversion is needed.
bool sound_server::start_recording() {
    const std::filesystem::path capture = runtime_ / "capture.raw";
    if (!recorder_.start(
            "parec",
            {"--device=" + std::string(sound_server_sink) + ".monitor", "--latency-msec=10",
             "--format=s16le", "--rate=48000", "--channels=1", "--raw"},
            client_environment(), as_user_, capture, runtime_ / "parec.log")) {
        return false;
    }
    // Running means that the recording keeps growing: an idle null sink
    // delivers nothing until the block it was working on is over.
    const auto deadline = std::chrono::steady_clock::now() + startup_patience;
    std::uintmax_t size = 0;
    int growing = 0;
    while (growing < 3) {
        if (std::chrono::steady_clock::now() > deadline || !recorder_.running()) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
        std::error_code ignored;
        const std::uintmax_t now = std::filesystem::file_size(capture, ignored);
        // Needs three growing readings in a row, counted from a size that was not zero: sizes 0,
        // 960, 1920, 2880, 3840 give 0, 0, 1, 2, 3. A reading without growth starts the count
        // again.
        growing = now > size && size > 0 ? growing + 1 : 0;
        size = now;
    }
    return true;
}

std::size_t sound_server::recorded_samples() const {
    std::error_code ignored;
    const std::uintmax_t bytes = std::filesystem::file_size(runtime_ / "capture.raw", ignored);
    // Two bytes make a sample and an odd last byte is left out: 96001 bytes give 48000 samples,
    // one second. A file that cannot be read counts as 0.
    return ignored ? 0 : static_cast<std::size_t>(bytes / 2);
}

bool sound_server::signal_server(int signal_number) const {
    // The pointer is null until startup has succeeded, and the answer is then false.
    return protocol_daemon_ != nullptr && protocol_daemon_->send_signal(signal_number);
}

// Takes what has reached the file so far and leaves the recorder running. The copy keeps the
// file's byte order, so it relies on a little-endian host.
std::vector<std::int16_t> sound_server::recording() const {
    const std::string bytes = read_file(runtime_ / "capture.raw");
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

std::vector<std::int16_t> sound_server::stop_recording() {
    // The recorder must have ended before the file is read, or samples it writes on its way out
    // could be missed.
    recorder_.stop();
    const std::string bytes = read_file(runtime_ / "capture.raw");
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}
