#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/common/tool_main.h"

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

using ParsedLiveCommand = ParsedCommandLine<LiveOptions>;

ParsedLiveCommand parseLiveCommand(const std::vector<std::string>& args);

std::string liveUsage();

}  // namespace tallix
