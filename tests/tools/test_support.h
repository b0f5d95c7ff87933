#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/common/picture.h"

namespace tallix::test {

// A fresh directory under the temporary directory, removed with all it holds.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Every name in it, hidden ones too, sorted.
    std::vector<std::string> names() const { return namesIn(path_); }
    static std::vector<std::string> namesIn(const std::string& dir);

private:
    std::string path_;
};

struct ToolResult {
    int exitCode = -1;  // 128 + signal when the tool was killed by one
    std::string out;
    std::string err;
};

// Where the tool's standard streams go: standard input from a file
// (/dev/null unless given), standard output captured or into a pipe whose
// reader has already gone.
struct ToolStreams {
    std::string input = "/dev/null";
    bool closedOutput = false;
};

// Runs the built tallix-render with `args`; `env` entries NAME=value replace
// or add to the environment.
ToolResult runTool(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                   const ToolStreams& streams = {});

// The same, started in the background: its pid, with output into `dir`.
int startTool(const std::vector<std::string>& args, const std::string& dir, const std::vector<std::string>& env = {},
              const std::string& input = "/dev/null");
ToolResult waitTool(int pid, const std::string& dir);

// The same for any program, by its path.
ToolResult runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {});
int startProgram(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::string& dir);

// What a shell command prints on standard output ("" if it cannot run).
std::string commandOutput(const std::string& command);

// Waits (up to a minute) until a run's hidden frame set in `dir` holds a
// frame: the tool is then in the middle of rendering. False if it never does.
bool waitUntilRendering(const TempDir& dir);

// Waits (up to a minute) until process `pid` holds a file open in `dir`,
// one without a name too. False if it never does.
bool waitUntilHoldingFileIn(int pid, const std::string& dir);

Picture readPng(const std::string& path);
std::vector<unsigned char> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);

// Writes interleaved samples through libsndfile's writer: 16-bit, except for
// MP3 and float files, written as the floats v / 32768. libsndfile 1.2.0's MP3
// encoder scrambles stereo written as 16-bit samples, and it stores 16-bit
// samples in a float file unscaled (16384 as 16384.0).
void writeSound(const std::string& path, int format, int sampleRate, int channels, const std::vector<short>& interleaved);

}  // namespace tallix::test
