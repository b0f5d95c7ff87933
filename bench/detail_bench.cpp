// The live viewer's detail mode: one frame traced at a window's size, its
// rows split across threads, as frames per second. A frame must be ready
// within the 25 ms frame period.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "row_workers.h"
#include "tracer/trace_log.h"

namespace tallix {
namespace {

// Loud music's levels: the full stacks of beads, 24 spheres.
void fillLoud(Waveform& waveform) {
    for (int j = 0; j < 576; ++j) {
        waveform[0][j] = static_cast<unsigned char>((j % 2) ? 0x40 : 0xC0);
        waveform[1][j] = static_cast<unsigned char>((j % 3) ? 0x30 : 0xD0);
    }
}

void detailFrame(benchmark::State& state) {
    setTraceLog(nullptr);
    const FrameSize size{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
    const int threads = state.range(2) > 0 ? static_cast<int>(state.range(2)) : defaultThreadCount();
    RowWorkers workers(threads);
    Waveform waveform;
    fillLoud(waveform);
    std::vector<Rgb> image(static_cast<std::size_t>(size.width) * size.height);
    OrbitAngles angles;
    for (auto _ : state) {
        angles.advance();
        workers.render(waveform, angles, image.data(), size);
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(std::to_string(threads) + " threads");
}

void sizesAndThreads(benchmark::internal::Benchmark* b) {
    for (const auto& size : {std::pair{1280, 720}, std::pair{1920, 1080}})
        for (const int threads : {1, 2, 4, 0}) b->Args({size.first, size.second, threads});
    b->ArgNames({"w", "h", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
}

BENCHMARK(detailFrame)->Apply(sizesAndThreads);

}  // namespace
}  // namespace tallix
