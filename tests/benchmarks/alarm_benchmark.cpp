// The alarm path of the real shapegen, from the program's start to its exit,
// against its schedule: play_music returns 1457 ticks (2.501 s) after the first
// tone starts, and the rest of the run should add next to nothing.
// over_schedule_ms is the mean time beyond those 1457 ticks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "support/process.h"
#include "support/sound_server.h"

namespace {

constexpr double schedule_seconds = 1457 * 2048.0 / 1193182.0;

void alarm_path(benchmark::State& state, std::map<std::string, std::string> environment) {
    temp_dir dir;
    const std::string record = alarm_return_record();

    run_options options;
    options.directory = dir.path();
    options.unset_environment = {"SDL_DISKAUDIODELAY", "SHAPEGEN_SCREEN"};
    if (environment.count("SDL_DISKAUDIOFILE") != 0) {
        environment["SDL_DISKAUDIOFILE"] = (dir / "alarm.raw").string();
    }
    options.environment = environment;
    double over_seconds = 0;
    for (auto _ : state) {
        write_file(dir / "RETURN.DTA", record);
        const run_result run = run_program(shapegen_binary(), options);
        if (run.exit_status != 0) {
            state.SkipWithError("shapegen failed");
            break;
        }
        state.SetIterationTime(run.elapsed_seconds);
        over_seconds += run.elapsed_seconds - schedule_seconds;
    }
    state.counters["over_schedule_ms"] =
        benchmark::Counter(over_seconds * 1000, benchmark::Counter::kAvgIterations);
}

// Through a sound server of the benchmark's own, run as the tests run it.
// recorded: a recorder on the null sink's monitor at 10 ms, which keeps the
// sink in small blocks as a sound card's sink runs; without it an idle
// PulseAudio null sink starts a new stream only after the 2 s block it is in.
void alarm_through_server(benchmark::State& state, sound_server_kind kind, bool recorded,
                          std::map<std::string, std::string> environment) {
    sound_server server(kind);
    if (!server.ready() || (recorded && !server.start_recording())) {
        state.SkipWithError(server.ready() ? "no recorder" : server.failure().c_str());
        return;
    }
    run_options options;
    options.environment = environment;
    options.unset_environment = {"SHAPEGEN_SCREEN"};
    if (environment.count("SDL_AUDIODRIVER") == 0) {
        options.unset_environment.push_back("SDL_AUDIODRIVER");
    }
    double over_seconds = 0;
    for (auto _ : state) {
        server.write_work_file("RETURN.DTA", alarm_return_record());
        const run_result run = server.run_as_user(shapegen_in(server.work_directory()), options);
        if (run.exit_status != 0) {
            state.SkipWithError("shapegen failed");
            break;
        }
        state.SetIterationTime(run.elapsed_seconds);
        over_seconds += run.elapsed_seconds - schedule_seconds;
    }
    state.counters["over_schedule_ms"] =
        benchmark::Counter(over_seconds * 1000, benchmark::Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(alarm_through_server, pulseaudio, sound_server_kind::pulseaudio, true, {})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(alarm_through_server, pulseaudio_idle_null_sink, sound_server_kind::pulseaudio,
                  false, {})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// SDL's ALSA driver, whose default device is PulseAudio's ALSA plugin.
BENCHMARK_CAPTURE(alarm_through_server, alsa_to_pulseaudio, sound_server_kind::pulseaudio, true,
                  {{"SDL_AUDIODRIVER", "alsa"}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(alarm_through_server, pipewire_pulse, sound_server_kind::pipewire, true, {})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(alarm_through_server, pipewire_sdl_driver, sound_server_kind::pipewire, true,
                  {{"SDL_AUDIODRIVER", "pipewire"}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// SDL's ALSA driver on a machine without a sound card or server: no device,
// so the player keeps time on the clock.
BENCHMARK_CAPTURE(alarm_path, alsa_without_card,
                  {{"SDL_AUDIODRIVER", "alsa"}, {"PULSE_SERVER", "unix:/nonexistent"}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// No audio driver at all: the player keeps time on the clock.
BENCHMARK_CAPTURE(alarm_path, no_audio_device, {{"SDL_AUDIODRIVER", "no-such-driver"}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// Whatever the machine offers: its sound device, or the clock when SDL finds
// none that opens.
BENCHMARK_CAPTURE(alarm_path, machine_default, {})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// SDL's disk driver, which paces itself by sleeping a buffer's time per
// buffer and so runs a little slower than real time.
BENCHMARK_CAPTURE(alarm_path, disk_capture,
                  {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", ""}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
