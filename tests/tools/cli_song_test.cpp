// The songs the built tallix-render reads: FIFOs and `<(...)` read once, as
// standard input is, every wait ended by a stop signal; what it cannot read,
// and what is odd about what it reads, each said in one line.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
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
        // Both channels are interleaved and differ in pitch: steps of 0.07 and 0.17 radians a
        // sample are about 491 Hz and 1193 Hz. The peak of 9000 stays well inside a short.
        for (int c = 0; c < 2; ++c) samples.push_back(static_cast<short>(std::lround(9000.0 * std::sin(i * (0.07 + 0.1 * c)))));
    }
    test::writeSound(path, format, 44100, 2, samples);
}

// Waits up to `seconds` for `pid` to end; kills it if it does not.
bool endsWithin(int pid, double seconds) {
    // Each round sleeps 10 ms, so 10 seconds means 1000 looks; the real wait runs a little longer.
    for (int i = 0; i < seconds * 100; ++i) {
        siginfo_t info{};
        // WNOWAIT leaves the ended child uncollected, so that waitTool can still fetch its status
        // afterwards. With WNOHANG, waitid also returns 0 while the child is running and leaves
        // si_pid at 0, hence the zeroed info and the comparison with pid.
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The child is killed but not collected here: a waitTool that follows finds a process that
    // ends instead of waiting on a stuck one.
    kill(pid, SIGKILL);
    return false;
}

// The checksums of the plain file are the reference for each format; the same bytes through a FIFO
// and through bash's substitution must print exactly the same lines.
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
    // A temporary directory of its own, empty at the start, lets the last check of each round see
    // any working file left behind.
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
        // The pause lets the tool reach the FIFO first. Should it be slower, the round still
        // works, since the shell's redirection blocks until a reader opens the other end.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const test::ToolResult writer = test::runProgram("/bin/sh", {"-c", "cat '" + path + "' > '" + fifo + "'"});
        EXPECT_EQ(writer.exitCode, 0) << writer.err;
        ASSERT_TRUE(endsWithin(pid, 60)) << song.name << " through a FIFO";
        const test::ToolResult fromFifo = test::waitTool(pid, dir.path());
        EXPECT_EQ(fromFifo.exitCode, 0) << song.name << ": " << fromFifo.err;
        EXPECT_EQ(fromFifo.out, fromFile.out) << song.name << " through a FIFO";
        // mkfifo fails on a name that exists, so the FIFO must go before the next format's round.
        fs::remove(fifo);

        // Process substitution needs bash, not a plain sh. The exec puts the tool in the shell's
        // place, so the exit status is the tool's own.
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
            // On Linux, opening a FIFO for reading and writing does not block, and it holds a
            // write end open: a reader gets neither data nor an end of file. With -1, no process
            // has the write end at all.
            const int held = writer ? open(fifo.c_str(), O_RDWR) : -1;
            const int pid = test::startTool({fifo, "--checksums"}, dir.path());
            // The signal has to arrive when the tool is already waiting on the FIFO, as the
            // expected message names that file.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(pid, signal);
            // The result is kept, not asserted at once: a failed ASSERT leaves the test, and the
            // child must be collected and the descriptor closed before that.
            const bool ended = endsWithin(pid, 10);
            const test::ToolResult r = test::waitTool(pid, dir.path());
            if (held >= 0) close(held);
            ASSERT_TRUE(ended) << "signal " << signal << (writer ? ", a silent writer" : ", no writer");
            // The shell's convention for a death by signal: 130 for SIGINT, 143 for SIGTERM.
            EXPECT_EQ(r.exitCode, 128 + signal);
            const std::string name = signal == SIGINT ? "Ctrl-C (SIGINT)" : "SIGTERM";
            EXPECT_EQ(r.err, "tallix-render: interrupted by " + name + " while reading '" + fifo + "'\n");
        }
    }
}

void ffmpeg(const std::string& arguments) {
    // An ASSERT returns only from the function it stands in, here this helper: when ffmpeg fails,
    // the test is marked as failed but its caller runs on.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments).c_str()), 0) << arguments;
}

TEST(CliSong, WhatCannotBeReadIsNamedInOneLine) {
    const test::TempDir dir;
    fs::create_directory(dir.file("album"));
    const std::string text = "not a song at all\n";
    // Plain text under an .mp3 name: the extension alone must not make it a song.
    test::writeBytes(dir.file("notes.mp3"), std::vector<unsigned char>(text.begin(), text.end()));
    test::writeBytes(dir.file("empty.wav"), {});
    ffmpeg("-f lavfi -i 'sine=frequency=300:duration=0.5' -c:a aac '" + dir.file("song.m4a") + "'");
    const std::string readable = "it reads WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3 and the other formats of libsndfile";
    const struct {
        std::string song;
        std::string message;
    } cases[] = {
        {dir.file("album"), "'" + dir.file("album") + "': a folder, not a song"},
        {dir.file("notes.mp3"), "'" + dir.file("notes.mp3") + "': not a sound file this build can read; " + readable},
        {dir.file("song.m4a"),
         "'" + dir.file("song.m4a") + "': an MPEG-4 file (M4A: AAC or ALAC), a format this build cannot read; " + readable},
        {dir.file("empty.wav"), "'" + dir.file("empty.wav") + "': no data, it is empty"},
        {"-", "'standard input': no data, it is empty"},
    };
    for (const auto& c : cases) {
        const test::ToolResult r = test::runTool({c.song, "--checksums"});
        EXPECT_EQ(r.exitCode, 1) << c.song;
        // The whole of standard error is compared, so a second line, such as a library's own
        // message, would fail the case.
        EXPECT_EQ(r.err, "tallix-render: cannot read " + c.message + "\n");
        EXPECT_EQ(r.out, "");
    }
}

// A cut-off MP3: libmpg123 finds the size in its Xing header wrong, each time
// the file is opened for a video.
TEST(CliSong, AWarningAboutASongComesOnceNamedAndNotWithQuiet) {
    const test::TempDir dir;
    ffmpeg("-f lavfi -i 'sine=frequency=300:duration=6' -ac 2 -c:a libmp3lame '" + dir.file("whole.mp3") + "'");
    std::vector<unsigned char> mp3 = test::readBytes(dir.file("whole.mp3"));
    // Only the end is cut. The Xing header sits in the first frame, so it survives and still gives
    // the size of the full 6 seconds.
    mp3.resize(mp3.size() / 3);
    test::writeBytes(dir.file("cut.mp3"), mp3);
    const test::ToolResult told = test::runTool({dir.file("cut.mp3"), "-o", dir.file("cut.mkv")});
    ASSERT_EQ(told.exitCode, 0) << told.err;
    EXPECT_EQ(told.err, "tallix-render: warning: " + dir.file("cut.mp3") +
                            ": the stream size in its Xing header is off by more than 1% (the file was cut or changed after it was made)\n");
    // Another output name than the first run's, so that this run does not meet a video that
    // already exists.
    const test::ToolResult quiet = test::runTool({dir.file("cut.mp3"), "-o", dir.file("quiet.mkv"), "--quiet"});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

// Counting the samples of a long MP3 without a Xing header (its frames
// repeated, 40 minutes) means decoding all of it; Ctrl-C ends that at once.
TEST(CliSong, CtrlCEndsTheCountOfALongSong) {
    const test::TempDir dir;
    ffmpeg("-f lavfi -i 'sine=frequency=300:duration=10' -ac 2 -c:a libmp3lame -write_xing 0 '" + dir.file("ten.mp3") + "'");
    const std::vector<unsigned char> ten = test::readBytes(dir.file("ten.mp3"));
    std::vector<unsigned char> long_;
    // 240 copies of 10 seconds make 2400 seconds, the 40 minutes. The source is made with
    // write_xing 0, so no copy brings a header with a frame count.
    for (int i = 0; i < 240; ++i) long_.insert(long_.end(), ten.begin(), ten.end());
    test::writeBytes(dir.file("long.mp3"), long_);
    const int pid = test::startTool({dir.file("long.mp3"), "--checksums"}, dir.path());
    // Long enough for the tool to have begun counting, and meant to be far shorter than the count
    // itself; the message below holds only if the signal falls within it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGINT);
    ASSERT_TRUE(endsWithin(pid, 10));
    const test::ToolResult r = test::waitTool(pid, dir.path());
    EXPECT_EQ(r.exitCode, 128 + SIGINT);
    EXPECT_EQ(r.err, "tallix-render: interrupted by Ctrl-C (SIGINT) while counting the song's samples\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace tallix
