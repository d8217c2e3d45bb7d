// Rendering the figure of every run seed in memory, the work that
// shapegen-render and a run's figure path do without the display.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "figures/figures.h"
#include "platform/display.h"

namespace {

constexpr std::int32_t largest_seed = 86400;

// All 86401 seeds, each from the set-up of the screen to the finished figure.
void all_seeds(benchmark::State& state) {
    for (auto _ : state) {
        int checksum = 0;
        for (std::int32_t seed = 0; seed <= largest_seed; ++seed) {
            checksum += render_figure_of_seed(seed) + screen_pixels()[100 * screen_width + 160];
        }
        benchmark::DoNotOptimize(checksum);
    }
    state.SetItemsProcessed(state.iterations() * (largest_seed + 1));
}
BENCHMARK(all_seeds)->Unit(benchmark::kMillisecond);

// One figure number at a time, over the seeds that give it.
void one_figure(benchmark::State& state) {
    const int wanted = static_cast<int>(state.range(0));
    std::int32_t seeds[largest_seed + 1];
    std::int32_t count = 0;
    for (std::int32_t seed = 0; seed <= largest_seed; ++seed) {
        if (figure_number_of_seed(seed) == wanted) seeds[count++] = seed;
    }
    std::int32_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(render_figure_of_seed(seeds[next]));
        next = (next + 1) % count;
    }
    state.SetLabel(figure_generators[wanted - 1].name);
}
BENCHMARK(one_figure)->DenseRange(1, figure_count)->Unit(benchmark::kMicrosecond);

}  // namespace
