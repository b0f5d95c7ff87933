/*
 * Checks the arithmetic that turns a frame number into orbit angles and a sample position, and the
 * splitting of a frame's rows into parts. Angles come from repeated advance() calls and are
 * compared exactly, so a shortcut that rounds differently fails. The picture tests compare
 * checksums: rows rendered in parts, in two ways, must match one whole render. The trace log is a
 * shared setting, switched off for the renders and put back afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame/color_buffer.h"
#include "frame/frame_clock.h"
#include "frame/frame_driver.h"
#include "tracer/trace_log.h"

namespace tallix {
namespace {

TEST(FrameClock, AnyOrderGivesTheAnglesOfARunFromTheStart) {
    // Frame i of a run from the start: i + 1 advances, as the plug-in
    // advances before it renders.
    std::vector<OrbitAngles> run;
    OrbitAngles angles;
    // 600 entries cover indices 0 to 599; the lookups below index run directly, so a larger index
    // there needs a longer run.
    for (int i = 0; i < 600; ++i) {
        angles.advance();
        run.push_back(angles);
    }
    EXPECT_EQ(run[0].y, 0.4);

    FrameClock clock;
    // The order takes in a single step, a repeat, a jump ahead and steps back, so an answer must
    // not depend on the frame asked for before.
    for (const long long index : {0, 1, 2, 2, 599, 3, 0, 250, 249, 251}) {
        const OrbitAngles& got = clock.anglesOf(index);
        EXPECT_EQ(got.y, run[index].y) << index;
        EXPECT_EQ(got.x, run[index].x) << index;
        EXPECT_EQ(got.z, run[index].z) << index;
    }
}

TEST(FrameClock, StartSampleIsFlooredAndCountIsCeiled) {
    const struct {
        long long frame;
        int rate, fps;
        long long start;
    } starts[] = {
        {0, 44100, 40, 0}, {1, 44100, 40, 1102}, {2, 44100, 40, 2205}, {3, 44100, 40, 3307},
        {1, 48000, 30, 1600}, {7, 22050, 60, 2572}, {40000, 44100, 40, 44100000},
    };
    for (const auto& c : starts) EXPECT_EQ(frameStartSample(c.frame, c.rate, c.fps), c.start) << c.frame;

    const struct {
        long long samples;
        int rate, fps;
        long long frames;
    } counts[] = {
        {0, 44100, 40, 0}, {1, 44100, 40, 1}, {44100, 44100, 40, 40}, {44101, 44100, 40, 41}, {1103, 44100, 40, 2},
    };
    // The ceiling agrees with the floored start: a frame counts once its first sample exists.
    // Frame 1 starts at sample 1102, so 1103 samples make 2 frames.
    for (const auto& c : counts) EXPECT_EQ(frameCountFor(c.samples, c.rate, c.fps), c.frames) << c.samples;
}

TEST(RowSplit, RowCountsOfParts) {
    const struct {
        int height, firstRow, rowStep, rows;
    } cases[] = {
        {90, 0, 1, 90}, {90, 0, 4, 23}, {90, 1, 4, 23}, {90, 2, 4, 22}, {90, 3, 4, 22},
        {3, 2, 4, 1},   {3, 3, 4, 0},   {0, 0, 1, 0},   {1, 0, 15, 1},
    };
    // Part 1 of 4 in 90 rows takes rows 1, 5 and so on to 89, 23 in all; the four parts give 23 +
    // 23 + 22 + 22 = 90.
    for (const auto& c : cases) {
        EXPECT_EQ(rowPartCount(c.height, c.firstRow, c.rowStep), c.rows) << c.height << ' ' << c.firstRow << ' ' << c.rowStep;
    }
}

TEST(RowSplit, PartsMakeUpTheWholeFrame) {
    Waveform waveform;
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 576; ++j) waveform[c][j] = static_cast<unsigned char>((j * (37 + 50 * c)) % 256);
    OrbitAngles angles;
    for (int i = 0; i < 7; ++i) angles.advance();

    std::ostream* log = traceLog();
    setTraceLog(nullptr);
    const FrameSize size{61, 37};
    const int samples = size.width * size.height;
    std::vector<Rgb> whole(samples);
    renderFrame(waveform, angles, whole.data(), size);

    // Rows left from an earlier frame are cleared, each by its own part.
    std::vector<Rgb> parts(samples, Rgb{7, 7, 7});
    // Part k takes rows k, k + 3, k + 6 and so on: 13 + 12 + 12 of the 37 rows.
    for (int k = 0; k < 3; ++k) renderFrameRows(waveform, angles, parts.data(), size, k, 3);
    EXPECT_EQ(colorBufferChecksum(parts.data(), samples), colorBufferChecksum(whole.data(), samples));

    std::vector<Rgb> split(samples, Rgb{7, 7, 7});
    // The callback runs the jobs itself, last to first, so the picture must not depend on their
    // order.
    renderFrameSplit(waveform, angles, split.data(), size, 4, [](const std::vector<RenderJob>& jobs) {
        for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) traceRows(*it);
    });
    EXPECT_EQ(colorBufferChecksum(split.data(), samples), colorBufferChecksum(whole.data(), samples));
    setTraceLog(log);
}

}  // namespace
}  // namespace tallix
