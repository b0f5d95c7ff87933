// Colour-buffer checksums of frames across level pairs and frame numbers,
// recorded from the straightforward tracer before any optimisation: every
// faster path must give the same doubles.
//
// To re-record (only when the pictures are meant to change):
//   TALLIX_RECORD_REGRESSION=tests/data/regression.txt build/native/tests/tallix_tests --gtest_filter='Regression*'
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/frame_checksums.h"
#include "common/level_waveform.h"
#include "frame/color_buffer.h"
#include "frame/frame_driver.h"
#include "tracer/trace_log.h"

namespace tallix {
namespace {

struct Case {
    int frame, level0, level1;
};

std::vector<Case> regressionCases() {
    const int levels[] = {0, 1, 11, 12, 23, 24, 35, 36, 47, 50, 59, 60, 64, 71, 72, 83, 84, 95, 96, 100, 107, 108, 119, 120, 127};
    const int n = sizeof levels / sizeof levels[0];
    std::vector<Case> cases;
    for (int i = 0; i < n; ++i) {
        // Each level on channel 0 against two partners on channel 1, at frame
        // numbers spread over the first several hundred.
        cases.push_back({1 + i * 23, levels[i], levels[(i * 7 + 3) % n]});
        cases.push_back({2 + i * 37, levels[(i * 11 + 5) % n], levels[i]});
    }
    cases.push_back({1000, 127, 127});
    return cases;
}

std::string checksumOf(const Case& c) {
    Waveform waveform;
    channelWithLevel(waveform[0], c.level0);
    channelWithLevel(waveform[1], c.level1);
    const ChannelLevels levels = measureLevels(waveform);
    EXPECT_EQ(levels[0], c.level0);
    EXPECT_EQ(levels[1], c.level1);

    OrbitAngles angles;
    for (int k = 0; k < c.frame; ++k) angles.advance();
    std::vector<Rgb> image(kImageWidth * kImageHeight);
    renderFrame(waveform, angles, image.data());
    return pictureChecksum(image.data());
}

TEST(Regression, FramesAcrossLevelsAndTime) {
    std::ostream* log = traceLog();
    setTraceLog(nullptr);
    const std::vector<Case> cases = regressionCases();

    if (const char* recordTo = std::getenv("TALLIX_RECORD_REGRESSION")) {
        std::ofstream out(recordTo);
        out << "# frame level0 level1 checksum\n";
        for (const Case& c : cases) out << c.frame << " " << c.level0 << " " << c.level1 << " " << checksumOf(c) << "\n";
        setTraceLog(log);
        GTEST_SKIP() << "recorded " << cases.size() << " frames to " << recordTo;
    }

    std::ifstream in(TALLIX_TEST_DATA "/regression.txt");
    ASSERT_TRUE(in) << "missing regression.txt";
    std::string line;
    size_t index = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Case c;
        std::string expected;
        fields >> c.frame >> c.level0 >> c.level1 >> expected;
        ASSERT_LT(index, cases.size());
        EXPECT_EQ(c.frame, cases[index].frame);
        EXPECT_EQ(checksumOf(c), expected) << "frame " << c.frame << " levels " << c.level0 << "/" << c.level1;
        ++index;
    }
    EXPECT_EQ(index, cases.size());
    setTraceLog(log);
}

}  // namespace
}  // namespace tallix
