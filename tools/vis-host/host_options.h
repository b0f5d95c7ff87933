#pragma once

#include <optional>
#include <string>

namespace vishost {

struct HostOptions {
    std::string pluginPath;
    std::string waveformPath;  // empty: silence
    std::string captureDir;    // empty: no capture
    int frames = -1;           // -1: one pass over the waveform file, or kDefaultSilentFrames
    bool timing = false;
    bool config = false;
    bool quiet = false;
    bool help = false;
};

inline constexpr int kDefaultSilentFrames = 100;

extern const char kUsage[];

// The options of a command line (without the program name), or nullopt with
// `error` set to what was wrong.
std::optional<HostOptions> parseOptions(int argc, char** argv, std::string& error);

}  // namespace vishost
