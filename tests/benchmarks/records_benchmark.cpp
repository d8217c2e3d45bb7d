// What the records' syncs cost a figure step: the real shapegen on a screen
// file, run by turns as it is and with every sync made a no-op by a preloaded
// library (tests/benchmarks/no_sync/). The counters give each one's median
// time from start to exit and the difference, sync_cost_ms: one fdatasync of
// CONTROL.DTA, and with a CONTROL.DTA that each run creates, one fsync of the
// step directory as well. The label names the file system of the step
// directory (the system's temporary directory): on tmpfs a sync costs
// nothing.
#include <benchmark/benchmark.h>

#include <sys/vfs.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/record_bytes.h"
#include "support/screen_helpers.h"

namespace {

double median_ms(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    const std::size_t middle = seconds.size() / 2;
    const double median =
        seconds.size() % 2 == 1 ? seconds[middle] : (seconds[middle - 1] + seconds[middle]) / 2;
    return median * 1000;
}

std::string file_system_name(const std::filesystem::path& directory) {
    struct statfs status {};
    if (statfs(directory.c_str(), &status) != 0) return "unknown file system";
    switch (status.f_type) {
        case 0xEF53:
            return "ext4";
        case 0x01021994:
            return "tmpfs";
        case 0x58465342:
            return "xfs";
        case 0x9123683E:
            return "btrfs";
        default:
            return "file system type " + std::to_string(status.f_type);
    }
}

void figure_step_syncs(benchmark::State& state, bool control_created) {
    temp_dir dir;
    write_file(dir / "screen", screen_test::screen_image(19));
    write_file(dir / "RETURN.DTA", return_record_bytes(0, 0, 0));
    run_options synced;
    synced.directory = dir.path();
    synced.environment["SHAPEGEN_SCREEN"] = (dir / "screen").string();
    synced.unset_environment = {"DISPLAY", "WAYLAND_DISPLAY"};
    run_options unsynced = synced;
    unsynced.environment["LD_PRELOAD"] = NO_SYNC_LIBRARY;
    std::vector<double> synced_seconds;
    std::vector<double> unsynced_seconds;
    for (auto _ : state) {
        double pair_seconds = 0;
        for (run_options* options : {&synced, &unsynced}) {
            if (control_created) std::filesystem::remove(dir / "CONTROL.DTA");
            const run_result run = run_program(shapegen_binary(), *options);
            if (run.exit_status != 0) {
                state.SkipWithError("shapegen failed");
                return;
            }
            (options == &synced ? synced_seconds : unsynced_seconds).push_back(run.elapsed_seconds);
            pair_seconds += run.elapsed_seconds;
        }
        state.SetIterationTime(pair_seconds);
    }
    state.SetLabel(file_system_name(dir.path()));
    state.counters["synced_median_ms"] = median_ms(synced_seconds);
    state.counters["unsynced_median_ms"] = median_ms(unsynced_seconds);
    state.counters["sync_cost_ms"] = median_ms(synced_seconds) - median_ms(unsynced_seconds);
}

BENCHMARK_CAPTURE(figure_step_syncs, control_record_there, false)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(figure_step_syncs, control_record_created, true)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

}  // namespace
