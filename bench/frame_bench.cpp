// Frame benchmarks. This file is compiled twice when a baseline tree is
// given: once against the current code, once against the baseline's with its
// namespace renamed, so both run in one process and one run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "plugin/color_buffer.h"
#include "plugin/frame_driver.h"
#include "plugin/screen_color.h"
#include "scene/scene.h"
#include "tracer/render.h"
#include "tracer/trace_log.h"

#ifndef TALLIX_BENCH_PREFIX
#define TALLIX_BENCH_PREFIX "current/"
#endif

namespace tallix {
namespace {

// Alternating bytes of the given swing: level = 575 x swing / 288, capped.
void fillWaveform(Waveform& waveform, int swing0, int swing1) {
    for (int j = 0; j < 576; ++j) {
        waveform[0][j] = static_cast<unsigned char>(128 + ((j % 2) ? swing0 / 2 : -(swing0 - swing0 / 2)));
        waveform[1][j] = static_cast<unsigned char>(128 + ((j % 2) ? swing1 / 2 : -(swing1 - swing1 / 2)));
    }
}

void frameAt(benchmark::State& state, int swing0, int swing1) {
    setTraceLog(nullptr);
    Waveform waveform;
    fillWaveform(waveform, swing0, swing1);
    std::vector<Rgb> image(kImageWidth * kImageHeight);
    OrbitAngles angles;
    for (auto _ : state) {
        angles.advance();
        renderFrame(waveform, angles, image.data());
        benchmark::DoNotOptimize(image.data());
    }
    const ChannelLevels levels = measureLevels(waveform);
    // A label, not counters: counters on some benchmarks only would trip the
    // CSV report once the repetitions are shuffled together.
    state.SetLabel("levels " + std::to_string(levels[0]) + "/" + std::to_string(levels[1]));
}

void renderOnly(benchmark::State& state) {
    setTraceLog(nullptr);
    Scene scene(kImageWidth, kImageHeight);
    OrbitAngles angles;
    angles.advance();
    buildFrameScene(scene, {127, 127}, angles);
    std::vector<Rgb> image(kImageWidth * kImageHeight);
    const RenderJob job = frameRenderJob(scene, image.data(), FrameSize{});
    for (auto _ : state) {
        clearColorBuffer(image.data(), kImageWidth * kImageHeight);
        renderImage(job);
        benchmark::DoNotOptimize(image.data());
    }
}

void presentation(benchmark::State& state) {
    std::vector<Rgb> image(kImageWidth * kImageHeight);
    for (size_t i = 0; i < image.size(); ++i) image[i] = {(i % 7) / 7.0, (i % 11) / 11.0, (i % 13) / 13.0};
    for (auto _ : state) {
        std::vector<std::uint8_t> pixels = screenPixels(image.data(), kImageWidth, kImageHeight, kBlockSize);
        benchmark::DoNotOptimize(pixels.data());
    }
}

const bool registered = [] {
    benchmark::RegisterBenchmark(TALLIX_BENCH_PREFIX "frame/silence", frameAt, 0, 0)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(TALLIX_BENCH_PREFIX "frame/middling", frameAt, 32, 16)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(TALLIX_BENCH_PREFIX "frame/127-127", frameAt, 255, 255)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(TALLIX_BENCH_PREFIX "renderImage/127-127", renderOnly)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(TALLIX_BENCH_PREFIX "presentation", presentation)->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace
}  // namespace tallix
