#pragma once

#include <string>
#include <vector>

namespace tallix {

struct SourceInfo {
    std::string name;
    std::string description;
};

// What a PulseAudio server (or PipeWire's pipewire-pulse) offers to capture.
struct ServerSources {
    std::vector<SourceInfo> sources;
    std::string defaultMonitor;  // the default output's monitor; empty if there is no output
};

// Asks the running server, through the asynchronous API, which the simple
// API cannot do; never starts a server. Throws ToolError (exit status 1)
// naming what is missing when no server answers within a few seconds.
ServerSources queryServerSources();

// The lines of --list-sources, "* NAME  DESCRIPTION", the default (what
// tallix-live captures without --source) marked with the star, and a last
// line that says so; no newline at the end.
std::string sourceListing(const ServerSources& server);

// The source to capture: `wanted`, or the default output's monitor. Throws
// ToolError (exit status 1) for an unknown name, listing the sources, and
// when there is no output to take the monitor of.
std::string chooseSource(const ServerSources& server, const std::string& wanted);

}  // namespace tallix
