// The first frames of a freshly loaded plug-in, against colour-buffer
// checksums made by an independent implementation.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/frame_checksums.h"
#include "frame/color_buffer.h"
#include "frame/frame_driver.h"
#include "tracer/trace_log.h"

namespace tallix {
namespace {

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The frames of one waveform file, rendered from a fresh start, against their
// rows in checksums.txt.
class GoldenTest : public testing::TestWithParam<const char*> {};

TEST_P(GoldenTest, FirstThreeFramesAreBitIdentical) {
    const std::string waveformFile = GetParam();
    const std::string dir = TALLIX_TEST_DATA "/golden/";
    std::vector<std::string> expected;
    for (const GoldenFrame& row : readGoldenChecksums(dir + "checksums.txt"))
        if (row.waveform == waveformFile) expected.push_back(row.checksum);
    ASSERT_EQ(expected.size(), 3u);
    const std::vector<unsigned char> data = readFile(dir + waveformFile);
    ASSERT_EQ(data.size(), 3u * sizeof(Waveform));

    std::ostream* log = traceLog();
    setTraceLog(nullptr);
    std::vector<Rgb> image(kImageWidth * kImageHeight);
    OrbitAngles angles;
    for (int frame = 0; frame < 3; ++frame) {
        Waveform waveform;
        std::copy_n(data.begin() + frame * sizeof(Waveform), sizeof(Waveform), &waveform[0][0]);
        angles.advance();
        renderFrame(waveform, angles, image.data());
        EXPECT_EQ(pictureChecksum(image.data()), expected[frame]) << waveformFile << " frame " << frame + 1;
    }
    setTraceLog(log);
}

INSTANTIATE_TEST_SUITE_P(ReferenceFrames, GoldenTest, testing::Values("silence-3.u8", "max-3.u8"));

}  // namespace
}  // namespace tallix
