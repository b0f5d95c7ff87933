#pragma once

// Colour-buffer checksums as the reference files write them, and the rows of
// tests/data/golden/checksums.txt: shared by the native and the Windows
// checks.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/color_buffer.h"

inline std::string checksumHex(std::uint64_t checksum) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(checksum));
    return hex;
}

// The checksum of a whole picture of the plug-in's size.
inline std::string pictureChecksum(const tallix::Rgb* image) {
    return checksumHex(tallix::colorBufferChecksum(image, tallix::kImageWidth * tallix::kImageHeight));
}

struct GoldenFrame {
    std::string waveform;  // a file beside checksums.txt
    std::string frame;     // frame-0001, ...: the frames of each file in order
    std::string checksum;
};

// The rows of checksums.txt, in its order; none when it cannot be read.
inline std::vector<GoldenFrame> readGoldenChecksums(const std::string& path) {
    std::vector<GoldenFrame> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        GoldenFrame row;
        if (fields >> row.waveform >> row.frame >> row.checksum) rows.push_back(row);
    }
    return rows;
}
