/*
 * Runs the built-in demo track through the same measuring steps a picture depends on: samples to
 * waveforms, waveforms to levels, levels to bead counts and core radius. It gathers the values
 * seen over all 400 frames and checks their extremes and variety, so a change to the track that
 * leaves part of the scene still shows up here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "tools/common/audio_waveforms.h"
#include "demo_track.h"

namespace tallix {
namespace {

// What the demo's frames show: every bead count on each side, and whether
// the stacks ever stand alone.
TEST(DemoTrack, TenSecondsThatMoveEveryPartOfTheScene) {
    const std::vector<short> samples = demoTrack();
    EXPECT_EQ(samples.size(), 2u * 10u * kDemoSampleRate);
    AudioWaveforms waveforms(std::make_unique<MemoryAudio>(samples, kDemoSampleRate, kDemoChannels), 40);
    // Ten seconds at 40 frames a second.
    ASSERT_EQ(waveforms.frameCount(), 400);

    std::set<int> beads[2];
    std::set<double> radii;
    int leftAlone = 0;
    int rightAlone = 0;
    Waveform w;
    for (long long frame = 0; frame < waveforms.frameCount(); ++frame) {
        waveforms.waveformAt(frame, w);
        const ChannelLevels levels = measureLevels(w);
        const int left = beadCount(levels[0]);
        const int right = beadCount(levels[1]);
        beads[0].insert(left);
        beads[1].insert(right);
        radii.insert(coreRadius(levels));
        // Three beads or more against none, so a faint sound on one side does not count.
        leftAlone += left >= 3 && right == 0;
        rightAlone += right >= 3 && left == 0;
    }
    for (int c = 0; c < 2; ++c) {
        // A set is sorted, so its first element is the lowest count seen and its last the highest.
        EXPECT_EQ(*beads[c].begin(), 0) << "channel " << c << " falls silent";
        EXPECT_EQ(*beads[c].rbegin(), 10) << "channel " << c << " reaches the full stack";
        EXPECT_GE(beads[c].size(), 6u) << "channel " << c << " passes through the heights between";
    }
    EXPECT_GT(leftAlone, 10) << "sound on the left only";
    EXPECT_GT(rightAlone, 10) << "sound on the right only";
    EXPECT_EQ(*radii.begin(), 0.3);  // silence: the core at its smallest
    EXPECT_GT(*radii.rbegin(), 0.75);
    EXPECT_GT(radii.size(), 40u);
}

}  // namespace
}  // namespace tallix
