// Any 1152 bytes as one frame's waveform, channel 0 then channel 1, then four
// bytes choosing the frame number: the levels stay within 0..127, the scene
// holds 4 to 24 shapes, and every component of the rendered picture is a
// finite number within 0..1.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "frame/color_buffer.h"
#include "frame/frame_driver.h"
#include "scene/scene.h"
#include "tracer/trace_log.h"

using namespace tallix;

namespace {

constexpr std::size_t kWaveformBytes = 2 * 576;
// Up to here the angles are the running sums the plug-in keeps; past it,
// frame n's angles are taken as n steps at once (weeks of playing).
constexpr std::uint32_t kSummedFrames = 1u << 16;

OrbitAngles anglesOfFrame(std::uint32_t frame) {
    OrbitAngles angles;
    if (frame <= kSummedFrames) {
        for (std::uint32_t n = 0; n < frame; ++n) angles.advance();
        return angles;
    }
    OrbitAngles step;
    step.advance();
    return {step.y * frame, step.x * frame, step.z * frame};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setTraceLog(nullptr);  // a line per blocked light would swamp the fuzzer's output
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Short inputs are padded with silence (zeros).
    Waveform waveform{};
    if (size > 0) std::memcpy(waveform, data, size < kWaveformBytes ? size : kWaveformBytes);
    std::uint32_t frame = 1;  // little-endian
    if (size >= kWaveformBytes + 4) {
        frame = 0;
        for (int i = 0; i < 4; ++i) frame |= static_cast<std::uint32_t>(data[kWaveformBytes + i]) << (8 * i);
    }
    const OrbitAngles angles = anglesOfFrame(frame);

    const ChannelLevels levels = measureLevels(waveform);
    for (int level : levels) FUZZ_CHECK(level >= 0 && level <= 127);

    Scene scene(kImageWidth, kImageHeight);
    buildFrameScene(scene, levels, angles);
    const std::size_t shapes = scene.shapes().size();
    FUZZ_CHECK(shapes >= 4 && shapes <= 24);
    FUZZ_CHECK(shapes == 4u + beadCount(levels[0]) + beadCount(levels[1]));
    const double radius = coreRadius(levels);
    FUZZ_CHECK(radius >= 0.3 && radius <= 1.0);

    std::vector<Rgb> image(kImageWidth * kImageHeight, Rgb{-1.0, -1.0, -1.0});
    renderFrame(waveform, angles, image.data());
    for (const Rgb& sample : image)
        for (double v : sample) FUZZ_CHECK(std::isfinite(v) && v >= 0.0 && v <= 1.0);
    return 0;
}
