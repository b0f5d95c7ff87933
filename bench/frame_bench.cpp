// Frame benchmarks, each run with the fast engine (current/) and with the
// plain recursive trace (plain/) in one process.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame/color_buffer.h"
#include "frame/frame_driver.h"
#include "frame/screen_color.h"
#include "scene/scene.h"
#include "tracer/render.h"
#include "tracer/trace_log.h"

namespace tallix {
namespace {

// Alternating bytes of the given swing: level = 575 x swing / 288, capped.
void fillWaveform(Waveform& waveform, int swing0, int swing1) {
    for (int j = 0; j < 576; ++j) {
        waveform[0][j] = static_cast<unsigned char>(128 + ((j % 2) ? swing0 / 2 : -(swing0 - swing0 / 2)));
        waveform[1][j] = static_cast<unsigned char>(128 + ((j % 2) ? swing1 / 2 : -(swing1 - swing1 / 2)));
    }
}

using Renderer = void (*)(const RenderJob&);

// renderFrame, with the renderer given.
void renderFrameWith(Renderer render, const Waveform& waveform, const OrbitAngles& angles, Rgb* image) {
    if (render == renderImage) return renderFrame(waveform, angles, image);
    const ChannelLevels levels = measureLevels(waveform);
    Scene scene(kImageWidth, kImageHeight);
    buildFrameScene(scene, levels, angles);
    const auto job = std::make_unique<RenderJob>(frameRenderJob(scene, image, FrameSize{}));
    clearColorBuffer(image, kImageWidth * kImageHeight);
    render(*job);
}

void frameAt(benchmark::State& state, Renderer render, int swing0, int swing1) {
    setTraceLog(nullptr);
    Waveform waveform;
    fillWaveform(waveform, swing0, swing1);
    std::vector<Rgb> image(kImageWidth * kImageHeight);
    OrbitAngles angles;
    for (auto _ : state) {
        angles.advance();
        renderFrameWith(render, waveform, angles, image.data());
        benchmark::DoNotOptimize(image.data());
    }
    const ChannelLevels levels = measureLevels(waveform);
    // A label, not counters: counters on some benchmarks only would trip the
    // CSV report once the repetitions are shuffled together.
    state.SetLabel("levels " + std::to_string(levels[0]) + "/" + std::to_string(levels[1]));
}

void renderOnly(benchmark::State& state, Renderer render) {
    setTraceLog(nullptr);
    Scene scene(kImageWidth, kImageHeight);
    OrbitAngles angles;
    angles.advance();
    buildFrameScene(scene, {127, 127}, angles);
    std::vector<Rgb> image(kImageWidth * kImageHeight);
    const RenderJob job = frameRenderJob(scene, image.data(), FrameSize{});
    for (auto _ : state) {
        clearColorBuffer(image.data(), kImageWidth * kImageHeight);
        render(job);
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

// TALLIX_BENCH_FRAMES=n: n frames each, not a time's worth, so that a
// profiler's count over the run divided by n is the mean of those frames
// (bench/instructions.sh).
void framesFromEnvironment(benchmark::internal::Benchmark* b) {
    const char* frames = std::getenv("TALLIX_BENCH_FRAMES");
    const long n = frames ? std::strtol(frames, nullptr, 10) : 0;
    if (n > 0) b->Iterations(n);
}

const bool registered = [] {
    for (const auto& [prefix, render] : {std::pair<std::string, Renderer>{"current/", renderImage},
                                         std::pair<std::string, Renderer>{"plain/", renderImagePlainly}}) {
        benchmark::RegisterBenchmark((prefix + "frame/silence").c_str(), frameAt, render, 0, 0)
            ->Unit(benchmark::kMillisecond)
            ->Apply(framesFromEnvironment);
        benchmark::RegisterBenchmark((prefix + "frame/middling").c_str(), frameAt, render, 32, 16)
            ->Unit(benchmark::kMillisecond)
            ->Apply(framesFromEnvironment);
        benchmark::RegisterBenchmark((prefix + "frame/127-127").c_str(), frameAt, render, 255, 255)
            ->Unit(benchmark::kMillisecond)
            ->Apply(framesFromEnvironment);
        benchmark::RegisterBenchmark((prefix + "renderImage/127-127").c_str(), renderOnly, render)
            ->Unit(benchmark::kMillisecond)
            ->Apply(framesFromEnvironment);
    }
    benchmark::RegisterBenchmark("current/presentation", presentation)->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace
}  // namespace tallix
