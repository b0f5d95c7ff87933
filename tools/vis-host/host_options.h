#pragma once

#include <optional>
#include <string>

namespace vishost {

struct HostOptions {
    std::string pluginPath;
    std::string waveformPath;  // empty: silence
    std::string captureDir;    // empty: no capture
    int frames = -1;           // per run; -1: one pass over the waveform file, or kDefaultSilentFrames
    int cycles = 1;            // runs, each from onInit to onQuit
    int refusedStarts = 0;     // the first runs, in which request 505 is answered with nothing
    int resourceInterval = 0;  // frames between samples of the process's resources; 0: none
    bool timing = false;
    bool config = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

inline constexpr int kDefaultSilentFrames = 100;

extern const char kUsage[];

// The options of a command line (without the program name), or nullopt with
// `error` set to what was wrong.
std::optional<HostOptions> parseOptions(int argc, char** argv, std::string& error);

}  // namespace vishost
