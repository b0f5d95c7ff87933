/*
 * Runs the outside processes a live test leans on: an X display shared by the whole test process,
 * a PulseAudio daemon per PulseServer, and the program under test in a Started. Each owner keeps a
 * pid, and its destructor signals that process and waits for it. In PulseServer and Started a pid
 * of -1 means there is nothing left to stop, so stopping early and then destructing is fine.
 */
#include "live_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tallix::test {

namespace fs = std::filesystem;

namespace {

// Covers both kinds of process: a child is reaped by waitpid, while a daemon that has detached is
// no child of ours, so waitpid fails and signal 0 probes whether the pid still exists.
bool gone(int pid) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    return ::kill(pid, 0) != 0;
}

// Gives up quietly after 200 rounds of 20 ms, about 4 seconds.
void waitGone(int pid) {
    for (int i = 0; i < 200 && !gone(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            // Descriptor 3 is the number handed to -displayfd below, and it stays open across
            // exec.
            dup2(fds[1], 3);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            dup2(null, STDOUT_FILENO);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr);
            // Reached only if exec fails. Ending here closes the pipe, so the parent reads no
            // number and throws.
            _exit(127);
        }
        // The parent must drop its write end, or the read loop would never see end of file when
        // the child dies.
        close(fds[1]);
        // Xvfb writes its display number once it listens.
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) throw std::runtime_error("Xvfb did not start");
        display_ = "DISPLAY=:" + number;
    }
    ~Xvfb() {
        ::kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    const std::string& display() const { return display_; }

private:
    int pid_ = -1;
    std::string display_;
};

}  // namespace

std::string privateDisplay() {
    static const Xvfb xvfb;
    return xvfb.display();
}

PulseServer::PulseServer(const std::string& dir, const std::string& sink)
    : runtime_(dir + "/run"), home_(dir + "/home"), sink_(sink) {
    fs::create_directories(runtime_);
    fs::create_directories(home_);
    // Sets the mode outright, since the one from create_directories depends on the umask.
    chmod(runtime_.c_str(), 0700);
    start();
}

PulseServer::~PulseServer() { stop(); }

std::vector<std::string> PulseServer::env() const { return {"XDG_RUNTIME_DIR=" + runtime_, "HOME=" + home_}; }

void PulseServer::start() {
    // As root the daemon warns that it is meant for --system, and runs; as
    // any other user it needs a home to keep its cookie in.
    const std::string command = "env XDG_RUNTIME_DIR='" + runtime_ + "' HOME='" + home_ +
                                "' pulseaudio -n --daemonize=yes --exit-idle-time=-1 --system=no "
                                "--load='module-null-sink sink_name=" +
                                sink_ + "' --load='module-native-protocol-unix auth-anonymous=1' --log-target=stderr 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("pulseaudio did not start");
    // The daemon detaches, so system() cannot tell its pid; it comes from the file the daemon
    // writes in its runtime folder.
    std::ifstream in(runtime_ + "/pulse/pid");
    in >> pid_;
    if (pid_ <= 0) throw std::runtime_error("pulseaudio wrote no pid");
}

void PulseServer::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitGone(pid_);
    // Forgetting the pid lets start() follow with the same folders, and so the same socket path.
    pid_ = -1;
}

void PulseServer::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    waitGone(pid_);
    pid_ = -1;
}

int PulseServer::pactl(const std::string& args) const {
    const std::string command = "env XDG_RUNTIME_DIR='" + runtime_ + "' HOME='" + home_ + "' pactl " + args + " >/dev/null";
    // This is the raw status from system(): 0 for success, but 256 for an exit code of 1.
    return std::system(command.c_str());
}

void PulseServer::play(const std::string& wav) const {
    const std::string command =
        "env XDG_RUNTIME_DIR='" + runtime_ + "' HOME='" + home_ + "' paplay -d '" + sink_ + "' '" + wav + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("paplay failed");
}

Started::Started(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::string& dir)
    : dir_(dir), pid_(startProgram(program, args, env, dir)) {}

Started::~Started() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

ToolResult Started::wait() {
    const ToolResult result = waitTool(pid_, dir_);
    // Cleared only after waitTool returns; if that throws, the destructor still kills the program.
    pid_ = -1;
    return result;
}

// A closing newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A file that cannot be opened gives an empty string.
std::string outputSoFar(const std::string& dir, const char* which) {
    std::ifstream in(dir + "/" + which);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tallix::test
