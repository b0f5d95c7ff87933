#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tallix {

struct LiveOptions {
    std::vector<std::string> songs;  // played in turn; none: capture
    std::string source;      // --source; empty: the default output's monitor
    bool listSources = false;
    int jobs = 1;
    int scale = 1;           // the window, in steps of the plug-in's 350x180
    int width = 0;           // --size: the window's own size instead, if not 0
    int height = 0;
    bool sized = false;      // --scale or --size given: not the window's last size
    bool fullscreen = false;
    bool detail = false;
    std::optional<long long> frames;
    bool checksums = false;
    bool exact = false;
    bool stats = false;
    std::string readBack;    // --read-back: the window's pixels after the last frame
};

// Options to run with, or a text to print and an exit status (for --help, 0;
// for bad options, the usage and 2).
struct ParsedLiveCommand {
    std::optional<LiveOptions> options;
    std::string text;
    int exitCode = 0;
};

ParsedLiveCommand parseLiveCommand(const std::vector<std::string>& args);

std::string liveUsage();

}  // namespace tallix
