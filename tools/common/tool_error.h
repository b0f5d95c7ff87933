#pragma once

#include <stdexcept>
#include <string>

namespace tallix {

// A failure a tool reports in one line, its name first ("tallix-render:
// <message>"), and ends with `exitCode`: 1 for files and programs, 2 for the
// command line.
class ToolError : public std::runtime_error {
public:
    ToolError(int exitCode, const std::string& message) : std::runtime_error(message), exitCode_(exitCode) {}

    int exitCode() const { return exitCode_; }

private:
    int exitCode_;
};

}  // namespace tallix
