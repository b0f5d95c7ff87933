// The i686 build computes the same doubles as the native one: the first
// frames of the reference waveforms against their colour-buffer checksums.
// The program's argument is the folder of the reference files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "check.h"
#include "common/level_waveform.h"
#include "math/portable_math.h"
#include "plugin/color_buffer.h"
#include "plugin/frame_driver.h"
#include "tracer/trace_log.h"

namespace {

using tallix::Waveform;

struct Expected {
    std::string waveform;
    std::string frame;
    std::string checksum;
};

std::vector<Expected> readChecksums(const std::string& path) {
    std::vector<Expected> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Expected row;
        if (fields >> row.waveform >> row.frame >> row.checksum) rows.push_back(row);
    }
    return rows;
}

TEST_CASE(reference_checksums) {
    const std::string dir = wintest::argument(0);
    const std::vector<Expected> expected = readChecksums(dir + "/checksums.txt");
    REQUIRE(expected.size() == 6u);

    std::ostream* log = tallix::traceLog();
    tallix::setTraceLog(nullptr);
    std::vector<tallix::Rgb> image(tallix::kImageWidth * tallix::kImageHeight);
    std::string current;
    std::vector<unsigned char> data;
    tallix::OrbitAngles angles;
    int frame = 0;
    for (const Expected& row : expected) {
        if (row.waveform != current) {
            current = row.waveform;
            std::ifstream in(dir + "/" + current, std::ios::binary);
            data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            angles = {};
            frame = 0;
        }
        wintest::Scope scope(row.waveform + " " + row.frame);
        REQUIRE(data.size() >= (frame + 1) * sizeof(Waveform));
        Waveform waveform;
        std::copy_n(data.begin() + frame * sizeof(Waveform), sizeof(Waveform), &waveform[0][0]);
        angles.advance();
        tallix::renderFrame(waveform, angles, image.data());
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx",
                      static_cast<unsigned long long>(
                          tallix::colorBufferChecksum(image.data(), tallix::kImageWidth * tallix::kImageHeight)));
        CHECK_EQ(std::string(hex), row.checksum);
        ++frame;
    }
    tallix::setTraceLog(log);
}

// Frames across level pairs and frame numbers up to 1000, whose orbit angles
// are large: sin, cos and pow come from mingw's runtime here and from glibc
// natively, and must still give the same doubles. The argument is the folder
// of regression.txt.
TEST_CASE(regression_checksums) {
    std::ifstream in(wintest::argument(0) + "/regression.txt");
    REQUIRE(static_cast<bool>(in));
    std::ostream* log = tallix::traceLog();
    tallix::setTraceLog(nullptr);
    std::vector<tallix::Rgb> image(tallix::kImageWidth * tallix::kImageHeight);
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int frame = 0, level0 = 0, level1 = 0;
        std::string expected;
        REQUIRE(static_cast<bool>(fields >> frame >> level0 >> level1 >> expected));
        wintest::Scope scope("frame " + std::to_string(frame));
        Waveform waveform;
        channelWithLevel(waveform[0], level0);
        channelWithLevel(waveform[1], level1);
        tallix::OrbitAngles angles;
        for (int k = 0; k < frame; ++k) angles.advance();
        tallix::renderFrame(waveform, angles, image.data());
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx",
                      static_cast<unsigned long long>(
                          tallix::colorBufferChecksum(image.data(), tallix::kImageWidth * tallix::kImageHeight)));
        CHECK_EQ(std::string(hex), expected);
        ++rows;
    }
    CHECK_EQ(rows, 51);
    tallix::setTraceLog(log);
}

}  // namespace

namespace {

// Where the processor has fused multiply-add the power forms its exact
// product errors with it, elsewhere by splitting; the DLL may meet either.
// In the i686 code both forms, one at a time and in pairs, must give the same
// bits for the frame's powers: every 31st float from 1/16 to 1 to the 300th.
TEST_CASE(powers_both_ways) {
    long differ = 0, checked = 0;
    for (float x = 0.0625f; x <= 1.0f; x = std::nextafter(x + 30 * (std::nextafter(x, 2.0f) - x), 2.0f)) {
        const double a = x, b = -0.5 * x;
        const double single = tallix::portablePow(a, 300.0);
        double pairA = 0.0, pairB = 0.0, splitA = 0.0, splitB = 0.0;
        tallix::portablePows(a, b, 300.0, pairA, pairB);
        tallix::portablePowsBySplitting(a, b, 300.0, splitA, splitB);
        const double singleB = tallix::portablePow(b, 300.0);
        if (!(single == tallix::portablePowBySplitting(a, 300.0) && single == pairA && single == splitA &&
              singleB == pairB && singleB == splitB)) {
            if (differ++ < 5) CHECK_EQ(tallix::portablePowBySplitting(a, 300.0), single);
        }
        ++checked;
    }
    CHECK_EQ(differ, 0L);
    CHECK(checked > 1000000L);
}

}  // namespace
