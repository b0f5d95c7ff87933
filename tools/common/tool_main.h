#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/tool_error.h"

namespace tallix {

// What a tool's command line comes to: options to run with, or a text to
// print and an exit status (--help: 0; a mistake: the usage, 2).
template <typename Options>
struct ParsedCommandLine {
    std::optional<Options> options;
    std::string text;
    int exitCode = 0;
};

// A tool's name and the usage lines printed after a mistake.
struct ToolInfo {
    std::string name;
    std::string usage;
};

// What --help, --version or a bad command line print instead of a run: on
// standard output for exit status 0, else on standard error. A text that
// cannot be written (standard output on a full disk) ends with exit status 1.
int endEarly(const ToolInfo& tool, const std::string& text, int exitCode);

// The run with stop signals installed (stop_signal.h) and every failure
// reported in one line, "NAME: message": a CommandLineError with the usage
// after it (exit 2), a ToolError with its own status, standard output's
// reader gone without a word (128 + SIGPIPE), anything else exit 1.
int runGuarded(const ToolInfo& tool, const std::function<int()>& run);

// One main for every tool: `parse` turns the arguments into something with
// `options` (empty: print `text` and end with `exitCode`), and `run` runs
// with them.
template <typename Parse, typename Run>
int runTool(const ToolInfo& tool, int argc, char** argv, Parse parse, Run run) {
    const auto command = parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!command.options) return endEarly(tool, command.text, command.exitCode);
    return runGuarded(tool, [&] { return run(*command.options); });
}

}  // namespace tallix
