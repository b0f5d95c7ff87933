// The songs the built tallix-render reads: FIFOs and `<(...)` read once, as
// standard input is, every wait ended by a stop signal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace tallix {
namespace {

namespace fs = std::filesystem;

// A second of stereo tones at 44.1 kHz, in `format`.
void writeSong(const std::string& path, int format) {
    std::vector<short> samples;
    for (int i = 0; i < 44100; ++i) {
        for (int c = 0; c < 2; ++c) samples.push_back(static_cast<short>(std::lround(9000.0 * std::sin(i * (0.07 + 0.1 * c)))));
    }
    test::writeSound(path, format, 44100, 2, samples);
}

// Waits up to `seconds` for `pid` to end; kills it if it does not.
bool endsWithin(int pid, double seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    return false;
}

TEST(CliSong, AFifoOrAProcessSubstitutionIsReadOnce) {
    const test::TempDir dir;
    const struct {
        const char* name;
        int format;
    } songs[] = {
        {"song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"song.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"song.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"song.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    };
    fs::create_directory(dir.file("tmp"));
    const std::vector<std::string> env = {"TMPDIR=" + dir.file("tmp")};
    for (const auto& song : songs) {
        const std::string path = dir.file(song.name);
        writeSong(path, song.format);
        const test::ToolResult fromFile = test::runTool({path, "--checksums"});
        ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;

        // A named FIFO whose writer comes after the tool has opened it.
        const std::string fifo = dir.file("fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        const int pid = test::startTool({fifo, "--checksums"}, dir.path(), env);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const test::ToolResult writer = test::runProgram("/bin/sh", {"-c", "cat '" + path + "' > '" + fifo + "'"});
        EXPECT_EQ(writer.exitCode, 0) << writer.err;
        ASSERT_TRUE(endsWithin(pid, 60)) << song.name << " through a FIFO";
        const test::ToolResult fromFifo = test::waitTool(pid, dir.path());
        EXPECT_EQ(fromFifo.exitCode, 0) << song.name << ": " << fromFifo.err;
        EXPECT_EQ(fromFifo.out, fromFile.out) << song.name << " through a FIFO";
        fs::remove(fifo);

        const test::ToolResult substituted = test::runProgram(
            "/bin/bash", {"-c", std::string("exec '") + TALLIX_RENDER_BINARY + "' <(cat '" + path + "') --checksums"}, env);
        EXPECT_EQ(substituted.exitCode, 0) << song.name << ": " << substituted.err;
        EXPECT_EQ(substituted.out, fromFile.out) << song.name << " through <(...)";
        EXPECT_EQ(test::TempDir::namesIn(dir.file("tmp")), std::vector<std::string>{}) << "no working file left";
    }
}

// A FIFO that nobody writes, and one whose writer stays silent.
TEST(CliSong, AStopSignalEndsTheWaitForAFifo) {
    const test::TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (const bool writer : {false, true}) {
        for (const int signal : {SIGINT, SIGTERM}) {
            const int held = writer ? open(fifo.c_str(), O_RDWR) : -1;
            const int pid = test::startTool({fifo, "--checksums"}, dir.path());
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(pid, signal);
            const bool ended = endsWithin(pid, 10);
            const test::ToolResult r = test::waitTool(pid, dir.path());
            if (held >= 0) close(held);
            ASSERT_TRUE(ended) << "signal " << signal << (writer ? ", a silent writer" : ", no writer");
            EXPECT_EQ(r.exitCode, 128 + signal);
            const std::string name = signal == SIGINT ? "Ctrl-C (SIGINT)" : "SIGTERM";
            EXPECT_EQ(r.err, "tallix-render: interrupted by " + name + " while reading '" + fifo + "'\n");
        }
    }
}

}  // namespace
}  // namespace tallix
