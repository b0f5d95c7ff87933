#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frame/frame_driver.h"
#include "tools/common/frame_size_text.h"
#include "tools/common/tool_main.h"

namespace tallix {

struct Options {
    std::string song;          // empty: the built-in demo, unless waveformPath
    std::string waveformPath;  // --waveform
    std::string videoPath;     // -o
    std::string framesDir;     // --out
    std::string sheetPath;     // --contact-sheet
    bool overwrite = false;    // -y: replace outputs that exist
    bool checksums = false;
    bool quiet = false;
    bool debugLog = false;
    FrameSize size;
    bool sizeGiven = false;
    int scale = 1;
    int fps = 40;
    std::optional<long long> frames;
    std::optional<double> seconds;
    double start = 0.0;
    int jobs = 1;

    // The plug-in shows each of its 175x90 samples as a 2x2 block; a size of
    // one's own gets one pixel per sample. --scale multiplies either.
    int block() const { return scale * (sizeGiven ? 1 : 2); }
    bool picturesWanted() const { return !videoPath.empty() || !framesDir.empty() || !sheetPath.empty(); }
};

using ParsedCommand = ParsedCommandLine<Options>;

ParsedCommand parseCommand(const std::vector<std::string>& args);

// With --scale, the picture is at most kMaxPicture pixels each way.
inline constexpr int kMaxPicture = 16384;

std::string usage();

}  // namespace tallix
