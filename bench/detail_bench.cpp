// The live viewer's detail mode: one frame traced at a window's size and
// turned into pixels, its rows split across threads, as frames per second
// (the upload to the screen not included), over the demo track's
// frames and over loud ones. A frame must be ready within the 25 ms frame
// period: 40 frames per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tools/common/audio_waveforms.h"
#include "demo_track.h"
#include "tools/common/row_workers.h"
#include "tracer/trace_log.h"

namespace tallix {
namespace {

// Loud music's levels, 127 and 127: the full stacks of beads, 24 spheres.
void fillLoud(Waveform& waveform) {
    for (int j = 0; j < 576; ++j) {
        waveform[0][j] = static_cast<unsigned char>((j % 2) ? 0x40 : 0xC0);
        waveform[1][j] = static_cast<unsigned char>((j % 2) ? 0x30 : 0xD0);
    }
}

// The demo track's 400 frames, silence, quiet and loud passages, in turn.
std::vector<std::array<std::array<unsigned char, 576>, 2>> demoFrames() {
    AudioWaveforms source(std::make_unique<MemoryAudio>(demoTrack(), kDemoSampleRate, kDemoChannels), 40);
    std::vector<std::array<std::array<unsigned char, 576>, 2>> frames(static_cast<std::size_t>(source.frameCount()));
    Waveform waveform;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        source.waveformAt(static_cast<long long>(i), waveform);
        for (int c = 0; c < 2; ++c) std::copy(waveform[c], waveform[c] + 576, frames[i][c].begin());
    }
    return frames;
}

// Args: width, height, threads (0: every core), content (0: the demo, 1: loud).
void detailFrame(benchmark::State& state) {
    setTraceLog(nullptr);
    const FrameSize size{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
    const int threads = state.range(2) > 0 ? static_cast<int>(state.range(2)) : defaultThreadCount();
    const bool loud = state.range(3) == 1;
    static const auto demo = demoFrames();
    RowWorkers workers(threads);
    Waveform waveform;
    if (loud) fillLoud(waveform);
    std::vector<Rgb> image(static_cast<std::size_t>(size.width) * size.height);
    std::vector<std::uint8_t> pixels(image.size() * 3);
    OrbitAngles angles;
    std::size_t frame = 0;
    for (auto _ : state) {
        angles.advance();
        if (!loud) {
            for (int c = 0; c < 2; ++c) std::copy(demo[frame][c].begin(), demo[frame][c].end(), waveform[c]);
            frame = (frame + 1) % demo.size();
        }
        workers.render(waveform, angles, image.data(), size, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(std::string(loud ? "loud, " : "demo, ") + std::to_string(threads) + " threads");
}

// TALLIX_DETAIL_FRAMES=n: n frames each, not a second's worth, for a
// profiler (under callgrind a second's worth of 1920x1080 frames takes
// minutes), e.g. TALLIX_DETAIL_FRAMES=1 valgrind --tool=callgrind
// --toggle-collect='*renderImage*' tallix_detail_bench
// --benchmark_filter='w:1920/h:1080/threads:1/loud:1'.
void sizesAndThreads(benchmark::internal::Benchmark* b) {
    for (const int content : {0, 1})
        for (const auto& size : {std::pair{1280, 720}, std::pair{1920, 1080}})
            for (const int threads : {1, 2, 4, 0}) b->Args({size.first, size.second, threads, content});
    b->ArgNames({"w", "h", "threads", "loud"})->Unit(benchmark::kMillisecond)->UseRealTime();
    const char* frames = std::getenv("TALLIX_DETAIL_FRAMES");
    const long n = frames ? std::strtol(frames, nullptr, 10) : 0;
    if (n > 0)
        b->Iterations(n);
    else
        b->MinTime(1.0);
}

BENCHMARK(detailFrame)->Apply(sizesAndThreads);

}  // namespace
}  // namespace tallix
