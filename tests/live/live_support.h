#pragma once

#include <string>
#include <vector>

#include "test_support.h"

namespace tallix::test {

// A private Xvfb for this test process, started on first use and stopped at
// its end: "DISPLAY=:N".
std::string privateDisplay();

// A PulseAudio daemon of the test's own, in a private runtime folder, with
// one null sink (the default output) whose monitor is NAME.monitor. Stopped
// by its pid, never by name.
class PulseServer {
public:
    PulseServer(const std::string& dir, const std::string& sink);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    void start();
    // SIGKILL, as a crash would end it.
    void kill();
    void stop();

    // XDG_RUNTIME_DIR and HOME for a client of this server.
    std::vector<std::string> env() const;
    // pactl with `args` against this server; its exit status.
    int pactl(const std::string& args) const;
    // The server's socket, for another server's tunnel to it.
    std::string socket() const { return runtime_ + "/pulse/native"; }
    // Plays `wav` into the sink; returns once it has played.
    void play(const std::string& wav) const;

private:
    std::string runtime_;
    std::string home_;
    std::string sink_;
    int pid_ = -1;
};

// A program started with startProgram, killed if the test ends before it
// waits for it (a failed assertion must not leave it running).
class Started {
public:
    Started(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& dir);
    ~Started();
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    int pid() const { return pid_; }
    ToolResult wait();

private:
    std::string dir_;
    int pid_ = -1;
};

// Lines of text.
std::vector<std::string> linesOf(const std::string& text);

// The output file of a program started with startProgram, so far.
std::string outputSoFar(const std::string& dir, const char* which = ".stdout");

}  // namespace tallix::test
