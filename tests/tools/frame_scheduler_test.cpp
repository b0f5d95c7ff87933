/*
 * Renders stretches of the demo track through FrameScheduler and compares what reaches the
 * delivery callback. The serial run serves as the reference: more jobs must change neither the
 * order, the checksums nor the pixels. Other tests cover a later start, the block size of
 * pictures, stopping early and the limit on jobs for large frames.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tools/common/audio_waveforms.h"
#include "demo_track.h"
#include "frame_scheduler.h"
#include "tracer/trace_log.h"

namespace tallix {
namespace {

// Each call builds a new source, so runs that are compared share no reading state.
std::unique_ptr<AudioWaveforms> demo() {
    return std::make_unique<AudioWaveforms>(std::make_unique<MemoryAudio>(demoTrack(), kDemoSampleRate, kDemoChannels), 40);
}

std::vector<RenderedFrame> render(int jobs, const FramePlan& plan) {
    const auto source = demo();
    std::vector<RenderedFrame> frames;
    FrameScheduler scheduler(jobs);
    // The callback appends without a lock, so this relies on run delivering one frame at a time
    // and being done with the callback when it returns.
    const bool complete = scheduler.run(plan, *source, [&frames](const RenderedFrame& f) { frames.push_back(f); },
                                        [] { return false; });
    EXPECT_TRUE(complete);
    return frames;
}

// The defaults give the standard size with two pixels to a sample. A block of 0 asks for checksums
// without pictures.
FramePlan planOf(long long first, std::vector<long long> positions, FrameSize size = {}, int block = 2) {
    FramePlan plan;
    plan.first = first;
    plan.positions = std::move(positions);
    plan.size = size;
    plan.block = block;
    return plan;
}

class FrameSchedulerTest : public testing::Test {
protected:
    // The trace log is shared by the whole process, so each test here starts by setting it to
    // null, whatever ran before.
    void SetUp() override { setTraceLog(nullptr); }
};

TEST_F(FrameSchedulerTest, ParallelOutputEqualsSerialInOrder) {
    // Loud and silent stretches of the demo, spaced out, at the plug-in's
    // size and at one of another shape.
    std::vector<long long> positions;
    // 34 positions, from 100 to 397, so that even eight jobs have several frames each to finish
    // out of order.
    for (long long p = 100; p < 400; p += 9) positions.push_back(p);
    for (const FrameSize size : {FrameSize{175, 90}, FrameSize{64, 48}}) {
        const FramePlan plan = planOf(0, positions, size, 1);
        const std::vector<RenderedFrame> serial = render(1, plan);
        for (const int jobs : {3, 8}) {
            const std::vector<RenderedFrame> parallel = render(jobs, plan);
            // An assertion that ends the test, because the loop below indexes both vectors by the
            // same i.
            ASSERT_EQ(parallel.size(), serial.size());
            for (std::size_t i = 0; i < serial.size(); ++i) {
                EXPECT_EQ(parallel[i].position, positions[i]);
                EXPECT_EQ(parallel[i].checksum, serial[i].checksum) << "frame " << positions[i] << ", jobs " << jobs;
                EXPECT_EQ(parallel[i].picture.rgb, serial[i].picture.rgb) << "frame " << positions[i];
            }
        }
    }
}

// With first at 5, positions 0, 1 and 2 must come out as frames 5, 6 and 7 of the whole run, with
// the same checksums.
TEST_F(FrameSchedulerTest, AStartLaterInTheSourceKeepsTheOrbitsOfTheWholeRun) {
    const std::vector<RenderedFrame> whole = render(4, planOf(0, {0, 1, 2, 3, 4, 5, 6, 7}, {}, 0));
    const std::vector<RenderedFrame> later = render(4, planOf(5, {0, 1, 2}, {}, 0));
    ASSERT_EQ(later.size(), 3u);
    for (std::size_t i = 0; i < later.size(); ++i) {
        EXPECT_EQ(later[i].index, 5 + static_cast<long long>(i));
        EXPECT_EQ(later[i].checksum, whole[5 + i].checksum) << i;
        EXPECT_TRUE(later[i].picture.rgb.empty()) << "no pictures asked for";
    }
}

TEST_F(FrameSchedulerTest, PicturesAreTheSamplesInBlocks) {
    const std::vector<RenderedFrame> frames = render(2, planOf(0, {150}, {175, 90}, 3));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].picture.width, 525);
    EXPECT_EQ(frames[0].picture.height, 270);
    EXPECT_EQ(frames[0].picture.rgb.size(), 525u * 270u * 3u);
}

TEST_F(FrameSchedulerTest, StopsBetweenFramesWhenAsked) {
    for (const int jobs : {1, 4}) {
        const auto source = demo();
        long long delivered = 0;
        FrameScheduler scheduler(jobs);
        const bool complete = scheduler.run(planOf(0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {32, 16}, 1), *source,
                                            [&delivered](const RenderedFrame&) { ++delivered; },
                                            [&delivered] { return delivered >= 3; });
        EXPECT_FALSE(complete);
        EXPECT_EQ(delivered, 3) << jobs;
    }
}

TEST(FrameSchedulerJobs, HugeFramesRunFewerAtOnce) {
    EXPECT_EQ(FrameScheduler::jobsFor(16, FrameSize{175, 90}), 16);
    EXPECT_EQ(FrameScheduler::jobsFor(16, FrameSize{1920, 1080}), 16);
    // 3840x2160 is 8,294,400 samples, so ten such frames hold about 83 million at once. One of
    // 8192x8192 holds 67 million by itself, and the result never falls to zero jobs.
    EXPECT_EQ(FrameScheduler::jobsFor(16, FrameSize{3840, 2160}), 10);
    EXPECT_EQ(FrameScheduler::jobsFor(16, FrameSize{8192, 8192}), 1);
}

}  // namespace
}  // namespace tallix
