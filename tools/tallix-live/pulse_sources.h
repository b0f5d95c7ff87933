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

// The lines of --list-sources, "  NAME  DESCRIPTION", the default (what
// tallix-live captures without --source) marked with a star in place of the
// first space, and a last line, unlike a source's, that says so; no newline
// at the end.
std::string sourceListing(const ServerSources& server);

// "DESCRIPTION (NAME)" of a source, for what tallix-live says it captures;
// the name alone when it has no description or is not listed.
std::string sourceTitle(const ServerSources& server, const std::string& name);

// The source to capture: `wanted`, or the default output's monitor. Throws
// ToolError (exit status 1) for an unknown name, listing the sources, and
// when there is no output to take the monitor of.
std::string chooseSource(const ServerSources& server, const std::string& wanted);

}  // namespace tallix
