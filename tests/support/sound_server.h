// Sound servers of a test's own: PulseAudio, or PipeWire with its PulseAudio
// server, each with one null sink, run as the unprivileged user (when the
// tests run as root) in a runtime directory of their own, and a recorder on
// the sink's monitor. Every process is started here and stopped by its pid.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"

// A program running beside the test until stop() or the end of the object.
class background_process {
public:
    background_process() = default;
    ~background_process();
    background_process(const background_process&) = delete;
    background_process& operator=(const background_process&) = delete;

    // Starts program (searched on PATH) with arguments and extra environment;
    // its standard output goes to output (or nowhere) and its standard error
    // to error_log. in_child runs in the child before exec.
    bool start(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment,
               const std::function<void()>& in_child, const std::filesystem::path& output,
               const std::filesystem::path& error_log);
    // SIGTERM (and SIGCONT, should it be stopped), then SIGKILL if it has
    // not ended within five seconds.
    void stop();
    bool running() const;
    // Sends the program a signal; false when it is not running.
    bool send_signal(int signal_number) const;

private:
    pid_t pid_ = -1;
};

enum class sound_server_kind { pulseaudio, pipewire };

class sound_server {
public:
    explicit sound_server(sound_server_kind kind);
    ~sound_server();

    // The server is up with its null sink, or why not.
    bool ready() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }

    // Where shapegen runs: a directory the unprivileged user owns, holding
    // the copy of shapegen that shapegen_in finds.
    const std::filesystem::path& work_directory() const { return work_.path(); }
    // Writes a file there that the unprivileged user may rewrite.
    void write_work_file(const std::string& name, const std::string& bytes) const;
    // The environment a client of this server needs.
    std::map<std::string, std::string> client_environment() const;
    // Runs a program as the server's user, in the work directory.
    run_result run_as_user(const std::filesystem::path& program, run_options options) const;
    // The same, in the daemons' real-time class (when the test runs as root):
    // for a run whose recording is checked sample by sample, so that the
    // tests beside it, which can keep every core busy, cannot starve its
    // stream into an underrun and cut a gap into the tune.
    run_result run_as_user_ahead_of_the_load(const std::filesystem::path& program,
                                             run_options options) const;

    // Records the sink's monitor at 48000 Hz, mono, 16 bits, with a 10 ms
    // latency, and waits until the recording runs. A recorder at a small
    // latency keeps PulseAudio's null sink in small blocks, as a sound card's
    // sink runs: left alone, an idle null sink works 2 s ahead and starts a
    // new stream only when that block is over.
    bool start_recording();
    // How many samples the recorder has written so far.
    std::size_t recorded_samples() const;
    // What the recorder has written so far, while it goes on.
    std::vector<std::int16_t> recording() const;

    // Sends a signal to the daemon that serves the PulseAudio protocol
    // (pulseaudio, or pipewire-pulse): SIGSTOP holds it as a frozen session
    // does, SIGCONT lets it go on, SIGKILL ends it.
    bool signal_server(int signal_number) const;
    // Stops the recorder and gives what it recorded.
    std::vector<std::int16_t> stop_recording();

private:
    bool wait_for_path(const std::filesystem::path& path) const;
    bool start_daemon(const std::string& program, const std::vector<std::string>& arguments);
    run_result run_in_work_directory(const std::filesystem::path& program, run_options options,
                                     std::function<void()> in_child) const;

    temp_dir runtime_;
    temp_dir work_{memory_directory()};  // the records' syncs there cost nothing
    std::function<void()> as_user_;
    std::string failure_;
    std::vector<std::unique_ptr<background_process>> daemons_;  // stopped last to first
    background_process* protocol_daemon_ = nullptr;             // one of daemons_
    background_process recorder_;
};

// The sink that every sound_server makes.
extern const char* const sound_server_sink;
