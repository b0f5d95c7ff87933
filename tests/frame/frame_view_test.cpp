// The view at any picture size: the plug-in's size and its enlargements give
// the plug-in's very pictures, and every shape shows the whole of its view.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/frame_checksums.h"
#include "frame/color_buffer.h"
#include "frame/frame_clock.h"
#include "frame/frame_driver.h"
#include "scene/camera.h"
#include "tracer/trace_log.h"

namespace tallix {
namespace {

std::vector<Waveform> goldenWaveforms(const std::string& file) {
    std::ifstream in(TALLIX_TEST_DATA "/golden/" + file, std::ios::binary);
    const std::vector<char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<Waveform> frames(data.size() / sizeof(Waveform));
    for (std::size_t f = 0; f < frames.size(); ++f)
        std::copy_n(data.begin() + f * sizeof(Waveform), sizeof(Waveform), &frames[f][0][0]);
    return frames;
}

std::vector<std::string> checksumsAt(const std::string& file, const FrameSize& size) {
    std::ostream* log = traceLog();
    setTraceLog(nullptr);
    FrameClock clock;
    std::vector<Rgb> image(static_cast<std::size_t>(size.width) * size.height);
    std::vector<std::string> sums;
    const std::vector<Waveform> frames = goldenWaveforms(file);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        renderFrame(frames[f], clock.anglesOf(static_cast<long long>(f)), image.data(), size);
        sums.push_back(checksumHex(colorBufferChecksum(image.data(), size.width * size.height)));
    }
    setTraceLog(log);
    return sums;
}

// Recorded while the view's width still followed the picture's shape at
// every size: the shapes that keep that rule keep their pictures.
TEST(FrameView, EnlargementsAndWiderShapesKeepTheirPictures) {
    const struct {
        const char* file;
        FrameSize size;
        std::vector<std::string> checksums;
    } cases[] = {
        {"max-3.u8", {350, 180}, {"01cdb600f6e4b7bc", "24aeaa8d441a93cf", "b78cf44b48b7e6eb"}},
        {"silence-3.u8", {350, 180}, {"4050a86c73f9a8c9", "5c090bf656341c29", "b19c236c06280331"}},
        {"max-3.u8", {525, 270}, {"83ad889bbde8afa7", "23d0f8394df8feeb", "18956768ada3dfdb"}},
        {"silence-3.u8", {525, 270}, {"9c235d608f60ad90", "a3238bbae5b3e172", "1d69939bb23f72fc"}},
        {"max-3.u8", {400, 100}, {"dffe5274ed9c3ab8", "6d3423c565a4750d", "684dae25877232c9"}},
        {"silence-3.u8", {400, 100}, {"9bcdd39c1f3abbff", "1f6dbe1e8f93331f", "3ba783e5d1e2658f"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checksumsAt(c.file, c.size), c.checksums) << c.file << ' ' << c.size.width << 'x' << c.size.height;
    }
}

TEST(FrameView, EveryShapeHoldsThePluginsWholeView) {
    const Camera camera = Camera::standard();
    const ViewExtents plugin = frameView(camera, FrameSize{});
    EXPECT_EQ(plugin.halfWidth, 175.0 / 90.0 * plugin.halfHeight);
    const struct {
        FrameSize size;
        bool wider;  // than the plug-in's 175:90, or as wide
    } cases[] = {
        {{175, 90}, true},    {{1750, 900}, true},  {{3840, 1600}, true}, {{176, 90}, true},  {{400, 100}, true},
        {{1920, 1080}, false}, {{1280, 800}, false}, {{174, 90}, false},  {{1, 1}, false},    {{90, 175}, false},
        {{1, 8192}, false},
    };
    for (const auto& c : cases) {
        const ViewExtents view = frameView(camera, c.size);
        const std::string name = std::to_string(c.size.width) + "x" + std::to_string(c.size.height);
        EXPECT_GE(view.halfWidth, plugin.halfWidth) << name;
        EXPECT_GE(view.halfHeight, plugin.halfHeight) << name;
        // Square samples: the view has the picture's shape.
        EXPECT_NEAR(view.halfWidth / view.halfHeight, static_cast<double>(c.size.width) / c.size.height,
                    1e-15 * c.size.width / c.size.height)
            << name;
        if (c.wider) {
            EXPECT_EQ(view.halfHeight, plugin.halfHeight) << name;
        } else {
            EXPECT_EQ(view.halfWidth, plugin.halfWidth) << name;
        }
    }
}

// A loud frame at the screens' shapes, small: the level stacks stand whole
// inside the picture, with black beyond them at both sides, as at 175x90.
TEST(FrameView, BothLevelStacksStandWholeOnWideScreens) {
    std::ostream* log = traceLog();
    setTraceLog(nullptr);
    const std::vector<Waveform> frames = goldenWaveforms("max-3.u8");
    OrbitAngles angles;
    angles.advance();
    const Camera camera = Camera::standard();
    // The middle of a stack, as a fraction of the plug-in's view from its side.
    constexpr double kStackMiddle = 0.055;
    for (const FrameSize size : {FrameSize{175, 90}, FrameSize{192, 108}, FrameSize{128, 80}, FrameSize{120, 120}}) {
        std::vector<Rgb> image(static_cast<std::size_t>(size.width) * size.height);
        renderFrame(frames[0], angles, image.data(), size);
        const auto columnLit = [&](int x) {
            for (int y = 0; y < size.height; ++y)
                if (image[static_cast<std::size_t>(y) * size.width + x] != Rgb{0, 0, 0}) return true;
            return false;
        };
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        EXPECT_FALSE(columnLit(0)) << name;
        EXPECT_FALSE(columnLit(size.width - 1)) << name;
        // The plug-in's view fills the middle `shown` of the picture's width.
        const double shown = frameView(camera, FrameSize{}).halfWidth / frameView(camera, size).halfWidth;
        const int stack = static_cast<int>(size.width * (0.5 - shown * (0.5 - kStackMiddle)));
        EXPECT_TRUE(columnLit(stack)) << name << " at " << stack;
        EXPECT_TRUE(columnLit(size.width - 1 - stack)) << name << " at " << size.width - 1 - stack;
    }
    setTraceLog(log);
}

}  // namespace
}  // namespace tallix
