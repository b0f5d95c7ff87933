#pragma once

#include <exception>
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

// A command line that cannot run, found once the run has begun (a start
// past the end of the song): reported as the parser reports its mistakes,
// the usage after it, exit status 2.
class CommandLineError : public ToolError {
public:
    explicit CommandLineError(const std::string& message) : ToolError(2, message) {}
};

// A thread the system would not start (a limit on memory or processes), for
// a run asked to work on `wanted` threads.
inline ToolError threadsUnavailable(int wanted, const std::exception& error) {
    return ToolError(1, "cannot start " + std::to_string(wanted) + " threads (" + error.what() +
                            "); give fewer with --jobs");
}

// Standard output's reader went away (`tallix-render --checksums | head -1`):
// the normal end of a filter. The run ends without a message, as one killed
// by SIGPIPE, its unfinished outputs removed.
class OutputClosed : public std::exception {
public:
    const char* what() const noexcept override { return "standard output was closed"; }
};

}  // namespace tallix
