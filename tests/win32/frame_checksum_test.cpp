// The i686 build computes the same doubles as the native one: the first
// frames of the reference waveforms against their colour-buffer checksums.
// The program's argument is the folder of the reference files.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "check.h"
#include "common/level_waveform.h"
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
