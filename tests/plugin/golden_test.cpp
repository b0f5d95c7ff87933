// The first frames of a freshly loaded plug-in, against colour-buffer
// checksums made by an independent implementation.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plugin/color_buffer.h"
#include "plugin/frame_driver.h"
#include "tracer/trace_log.h"

namespace tallix {
namespace {

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One input file and the expected checksum of each of its three frames, as 16 lower-case hex
// digits.
struct GoldenCase {
    const char* waveform;
    const char* checksums[3];
};

class GoldenTest : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenTest, FirstThreeFramesAreBitIdentical) {
    const GoldenCase& golden = GetParam();
    const std::vector<unsigned char> data = readFile(std::string(TALLIX_TEST_DATA "/golden/") + golden.waveform);
    // Stops the test unless the file holds exactly three waveforms, so the copies below stay
    // inside the data.
    ASSERT_EQ(data.size(), 3u * sizeof(Waveform));

    // The current log is kept and put back after the loop. The checks in the loop are EXPECT, not
    // ASSERT, so a mismatch does not skip that step.
    std::ostream* log = traceLog();
    setTraceLog(nullptr);
    std::vector<Rgb> image(kImageWidth * kImageHeight);
    // Declared outside the loop because the angles build up: frame 3 is drawn after three
    // advances, and even the first frame after one.
    OrbitAngles angles;
    for (int frame = 0; frame < 3; ++frame) {
        Waveform waveform;
        std::copy_n(data.begin() + frame * sizeof(Waveform), sizeof(Waveform), &waveform[0][0]);
        angles.advance();
        renderFrame(waveform, angles, image.data());
        // Sixteen digits and the terminating null; the zero padding keeps leading zeros in the
        // comparison.
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx",
                      static_cast<unsigned long long>(colorBufferChecksum(image.data(), kImageWidth * kImageHeight)));
        EXPECT_EQ(std::string(hex), golden.checksums[frame]) << golden.waveform << " frame " << frame + 1;
    }
    setTraceLog(log);
}

INSTANTIATE_TEST_SUITE_P(ReferenceFrames, GoldenTest,
                         testing::Values(GoldenCase{"silence-3.u8", {"7c15f7f0cf156fa0", "ffb3e867c6a3a76a", "cae8890fd6a558a1"}},
                                         GoldenCase{"max-3.u8", {"2a958a442671e154", "bd88fb13b265a0df", "2e0ae91506194d8a"}}));

}  // namespace
}  // namespace tallix
