// The alarm path of the real shapegen, from the program's start to its exit,
// against its schedule: play_music returns 1457 ticks (2.501 s) after the first
// tone starts, and the rest of the run should add next to nothing. The
// counters give the time beyond those 1457 ticks: over_schedule_ms its mean,
// over_median_ms and over_worst_ms its median and worst run.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../sound/tone_analysis.h"
#include "support/process.h"
#include "support/record_bytes.h"
#include "support/sound_server.h"

namespace {

constexpr double schedule_seconds = 1457 * 2048.0 / 1193182.0;

// The mean, median and worst of the runs' times beyond the schedule, as
// counters named prefix + _ms, _median_ms and _worst_ms.
void report_over_schedule(benchmark::State& state, std::vector<double> over_seconds,
                          const std::string& prefix = "over") {
    if (over_seconds.empty()) {
        return;
    }
    double total_seconds = 0;
    for (const double seconds : over_seconds) {
        total_seconds += seconds;
    }
    std::sort(over_seconds.begin(), over_seconds.end());
    const std::size_t middle = over_seconds.size() / 2;
    const double median_seconds = over_seconds.size() % 2 == 1
                                      ? over_seconds[middle]
                                      : (over_seconds[middle - 1] + over_seconds[middle]) / 2;
    state.counters[prefix + "_ms"] =
        total_seconds * 1000 / static_cast<double>(over_seconds.size());
    state.counters[prefix + "_median_ms"] = median_seconds * 1000;
    state.counters[prefix + "_worst_ms"] = over_seconds.back() * 1000;
}

// Where ALSA's default device goes when a run names the device "file": a
// file, with the null device behind it, in the run's home.
void make_alsa_file_device(const temp_dir& dir) {
    write_file(dir / ".asoundrc", "pcm.!default { type file slave.pcm \"null\" file \"" +
                                      (dir / "alsa.raw").string() + "\" format \"raw\" }\n");
}

void alarm_path(benchmark::State& state, std::map<std::string, std::string> environment) {
    temp_dir dir(memory_directory());  // the records' syncs: figure_step_syncs
    const std::string record = alarm_return_record();

    run_options options;
    options.directory = dir.path();
    options.unset_environment = {"SHAPEGEN_SCREEN"};
    if (environment.count("SDL_DISKAUDIOFILE") != 0) {
        environment["SDL_DISKAUDIOFILE"] = (dir / "alarm.raw").string();
    }
    if (environment.count("HOME") != 0) {
        environment["HOME"] = dir.path().string();
        make_alsa_file_device(dir);
    }
    options.environment = environment;
    std::vector<double> over_seconds;
    for (auto _ : state) {
        write_file(dir / "RETURN.DTA", record);
        const run_result run = run_program(shapegen_binary(), options);
        if (run.exit_status != 0) {
            state.SkipWithError("shapegen failed");
            break;
        }
        state.SetIterationTime(run.elapsed_seconds);
        over_seconds.push_back(run.elapsed_seconds - schedule_seconds);
    }
    report_over_schedule(state, over_seconds);
}

// What the server behind the runs is doing.
enum class server_use {
    // A recorder on the null sink's monitor at 10 ms, which keeps the sink in
    // small blocks as a sound card's sink runs.
    recorded,
    // Nothing records: an idle PulseAudio null sink works 2 s ahead and starts
    // a new stream only after the block it is in.
    idle,
    // The server is stopped (SIGSTOP), as a frozen desktop session is.
    stopped,
};

// Through a sound server of the benchmark's own, run as the tests run it.
void alarm_through_server(benchmark::State& state, sound_server_kind kind, server_use use,
                          std::map<std::string, std::string> environment) {
    sound_server server(kind);
    const bool recorded = use == server_use::recorded;
    if (!server.ready() || (recorded && !server.start_recording())) {
        state.SkipWithError(server.ready() ? "no recorder" : server.failure().c_str());
        return;
    }
    if (use == server_use::stopped && !server.signal_server(SIGSTOP)) {
        state.SkipWithError("the server could not be stopped");
        return;
    }
    run_options options;
    options.environment = environment;
    options.unset_environment = {"SHAPEGEN_SCREEN"};
    if (environment.count("SDL_AUDIODRIVER") == 0) {
        options.unset_environment.push_back("SDL_AUDIODRIVER");
    }
    std::vector<double> over_seconds;
    // Each run's stretch of the recording: from where the recorder was when
    // the run started to where it was when the run had ended.
    std::vector<sample_span> recorded_runs;
    for (auto _ : state) {
        server.write_work_file("RETURN.DTA", alarm_return_record());
        const std::size_t start = recorded ? server.recorded_samples() : 0;
        const run_result run = server.run_as_user(shapegen_in(server.work_directory()), options);
        const std::size_t end = recorded ? server.recorded_samples() : 0;
        if (run.exit_status != 0) {
            state.SkipWithError("shapegen failed");
            break;
        }
        state.SetIterationTime(run.elapsed_seconds);
        over_seconds.push_back(run.elapsed_seconds - schedule_seconds);
        recorded_runs.push_back({start, end});
    }
    report_over_schedule(state, over_seconds);
    if (!recorded) {
        return;
    }
    // Counted from the first tone as recorded: where the recording was when
    // the run had ended, against the first tone's start and the schedule. The
    // recorder writes what it hears 10 ms at a time, and late by its latency,
    // so this reads low by up to about 10 ms; it cannot read below the end of
    // the fifth tone, which ends with the run.
    const std::vector<std::int16_t> samples = server.stop_recording();
    std::vector<double> heard_over_seconds;
    for (const sample_span& run : recorded_runs) {
        const std::vector<std::int16_t> part(
            samples.begin() + static_cast<std::ptrdiff_t>(std::min(run.start, samples.size())),
            samples.begin() + static_cast<std::ptrdiff_t>(std::min(run.end, samples.size())));
        // A tone at the stretch's very start is the end of the run before,
        // which the recorder had not written yet when that run ended.
        const std::vector<sample_span> tones = find_tones(part, 48);
        const auto first = std::find_if(tones.begin(), tones.end(),
                                        [](const sample_span& tone) { return tone.start > 0; });
        if (first != tones.end()) {
            heard_over_seconds.push_back(static_cast<double>(part.size() - first->start) / 48000.0 -
                                         schedule_seconds);
        }
    }
    report_over_schedule(state, heard_over_seconds, "after_first_tone_over");
}

BENCHMARK_CAPTURE(alarm_through_server, pulseaudio, sound_server_kind::pulseaudio,
                  server_use::recorded, {})
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(alarm_through_server, pulseaudio_idle_null_sink, sound_server_kind::pulseaudio,
                  server_use::idle, {})
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(alarm_through_server, pulseaudio_stopped, sound_server_kind::pulseaudio,
                  server_use::stopped, {})
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

// ALSA's default device, which is PulseAudio's ALSA plugin.
BENCHMARK_CAPTURE(alarm_through_server, alsa_to_pulseaudio, sound_server_kind::pulseaudio,
                  server_use::recorded, {{"SDL_AUDIODRIVER", "alsa"}})
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(alarm_through_server, pipewire_pulse, sound_server_kind::pipewire,
                  server_use::recorded, {})
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(alarm_through_server, pipewire_pulse_idle_null_sink, sound_server_kind::pipewire,
                  server_use::idle, {})
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(alarm_through_server, pipewire_pulse_stopped, sound_server_kind::pipewire,
                  server_use::stopped, {})
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

// ALSA's default device on a machine without a sound card or server: no
// device, so the player keeps time on the clock.
BENCHMARK_CAPTURE(alarm_path, alsa_without_card,
                  {{"SDL_AUDIODRIVER", "alsa"}, {"PULSE_SERVER", "unix:/nonexistent"}})
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

// No audio driver at all: the player keeps time on the clock.
BENCHMARK_CAPTURE(alarm_path, no_audio_device, {{"SDL_AUDIODRIVER", "no-such-driver"}})
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

// Whatever the machine offers: its sound device, or the clock when none
// opens.
BENCHMARK_CAPTURE(alarm_path, machine_default, {})
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

// The disk capture, written in real time.
BENCHMARK_CAPTURE(alarm_path, disk_capture,
                  {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", ""}})
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

// ALSA's default device made a file with the null device behind it: far
// faster than real time, and held to the clock.
BENCHMARK_CAPTURE(alarm_path, alsa_file_device, {{"SDL_AUDIODRIVER", "alsa"}, {"HOME", ""}})
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

}  // namespace
