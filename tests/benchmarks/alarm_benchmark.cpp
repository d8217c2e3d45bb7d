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
