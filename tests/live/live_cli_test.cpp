// The built tallix-live, run as a user runs it: on a private Xvfb display,
// with SDL's dummy sound output for songs and a PulseAudio daemon of the
// test's own for capture.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "live_support.h"
#include "tallix_version.h"
#include "x_client.h"

namespace tallix {
namespace {

const std::string kLive = TALLIX_LIVE_BINARY;
const std::string kRender = TALLIX_RENDER_BINARY;

struct ChecksumLine {
    long long number = 0;
    std::string nameAndSum;  // "frame-0001 0123456789abcdef"
    int left = -1, right = -1;
};

std::vector<ChecksumLine> parseLines(const std::string& out) {
    std::vector<ChecksumLine> lines;
    for (const std::string& text : test::linesOf(out)) {
        std::istringstream in(text);
        std::string name, sum;
        ChecksumLine line;
        in >> name >> sum >> line.left >> line.right;
        EXPECT_EQ(name.rfind("frame-", 0), 0u) << text;
        line.number = std::stoll(name.substr(6));
        line.nameAndSum = name + " " + sum;
        lines.push_back(line);
    }
    return lines;
}

std::string namesAndSums(const std::vector<ChecksumLine>& lines) {
    std::string text;
    for (const ChecksumLine& line : lines) text += line.nameAndSum + "\n";
    return text;
}

// `silent` seconds of silence, then `loud` seconds of loud music, stereo 44.1 kHz.
void writeSong(const std::string& path, double silent, double loud, int channels = 2, int rate = 44100) {
    std::vector<short> samples;
    const int quiet = static_cast<int>(silent * rate), total = quiet + static_cast<int>(loud * rate);
    for (int i = 0; i < total; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double x = i < quiet ? 0.0 : 16000.0 * std::sin(i * (0.31 + 0.2 * c)) + 9000.0 * std::sin(i * (1.7 + 0.3 * c));
            samples.push_back(static_cast<short>(std::lround(x)));
        }
    }
    test::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, channels, samples);
}

// Under the sanitizers: the system's SDL, X and D-Bus libraries lose a few
// blocks at exit, some in libraries SDL has unloaded by then, which no
// suppression can name. Leaks are checked in-process (live_test.cpp).
const std::string kNoLeakCheck = "ASAN_OPTIONS=detect_leaks=0";

std::vector<std::string> withDisplay(std::vector<std::string> env = {}) {
    env.push_back(test::privateDisplay());
    env.push_back("SDL_AUDIODRIVER=dummy");
    env.push_back(kNoLeakCheck);
    return env;
}

TEST(LiveCli, ExactChecksumsAreTallixRendersForEveryThreadCount) {
    const test::TempDir dir;
    for (const int channels : {1, 2}) {
        const std::string song = dir.file("song" + std::to_string(channels) + ".wav");
        writeSong(song, 0.2, 0.3, channels);
        const test::ToolResult render = test::runProgram(kRender, {song, "--checksums"});
        ASSERT_EQ(render.exitCode, 0) << render.err;
        const test::ToolResult live = test::runProgram(kLive, {song, "--exact", "--checksums"}, withDisplay());
        ASSERT_EQ(live.exitCode, 0) << live.err;
        const auto lines = parseLines(live.out);
        EXPECT_EQ(namesAndSums(lines), render.out) << channels << " channels";
        // Levels: silence first, then the loud part's stacks of beads.
        EXPECT_EQ(lines.front().left, 0);
        EXPECT_EQ(lines.front().right, 0);
        EXPECT_GE(lines.back().left, 48);
        EXPECT_GE(lines.back().right, 48);

        // The detail mode traces the window's 350x180 pixels: tallix-render
        // --size 350x180, on one thread or several.
        const test::ToolResult sized = test::runProgram(kRender, {song, "--checksums", "--size", "350x180", "--frames", "12"});
        for (const std::string jobs : {"1", "4"}) {
            const test::ToolResult detail = test::runProgram(
                kLive, {song, "--exact", "--detail", "--frames", "12", "--checksums", "--jobs", jobs}, withDisplay());
            ASSERT_EQ(detail.exitCode, 0) << detail.err;
            EXPECT_EQ(namesAndSums(parseLines(detail.out)), sized.out) << channels << " channels, jobs " << jobs;
        }
    }
}

TEST(LiveCli, TheWindowShowsTallixRendersPicture) {
    const test::TempDir dir;
    const std::string song = dir.file("song.wav");
    writeSong(song, 0.1, 0.4);
    struct Case {
        std::vector<std::string> window;  // tallix-live's options
        std::string scale;                // tallix-render's --scale
        int width, height;                // the window
        int x, y;                         // where the picture sits in it
    };
    const Case cases[] = {
        {{}, "1", 350, 180, 0, 0},
        {{"--scale", "2"}, "2", 700, 360, 0, 0},
        {{"--size", "400x300"}, "1", 400, 300, 25, 60},  // 2 x 2 blocks with black bars
        {{"--size", "1000x400"}, "2", 1000, 400, 150, 20},  // 4 x 4: the height is the limit
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string frames = dir.file("frames" + std::to_string(++n));
        const test::ToolResult render = test::runProgram(kRender, {song, "--frames", "14", "--scale", c.scale, "--out", frames});
        ASSERT_EQ(render.exitCode, 0) << render.err;
        const std::string window = dir.file("window" + std::to_string(n) + ".png");
        std::vector<std::string> args = {song, "--exact", "--frames", "14", "--read-back", window};
        args.insert(args.end(), c.window.begin(), c.window.end());
        const test::ToolResult live = test::runProgram(kLive, args, withDisplay());
        ASSERT_EQ(live.exitCode, 0) << live.err;
        const Picture shown = test::readPng(window);
        const Picture picture = test::readPng(frames + "/frame-0014.png");
        ASSERT_EQ(shown.width, c.width);
        ASSERT_EQ(shown.height, c.height);
        Picture expected{c.width, c.height, std::vector<std::uint8_t>(static_cast<std::size_t>(c.width) * c.height * 3, 0)};
        for (int y = 0; y < picture.height; ++y) {
            std::copy_n(&picture.rgb[static_cast<std::size_t>(y) * picture.width * 3], picture.width * 3,
                        &expected.rgb[(static_cast<std::size_t>(y + c.y) * c.width + c.x) * 3]);
        }
        EXPECT_TRUE(shown.rgb == expected.rgb) << n;
    }
}

TEST(LiveCli, APlayedSongFollowsTheSoundDevicesClock) {
    const test::TempDir dir;
    const std::string song = dir.file("song.wav");
    writeSong(song, 0.5, 1.0);
    const test::ToolResult render = test::runProgram(kRender, {song, "--checksums"});
    const std::vector<std::string> all = test::linesOf(render.out);
    const std::set<std::string> rendered(all.begin(), all.end());
    const auto start = std::chrono::steady_clock::now();
    const test::ToolResult live = test::runProgram(kLive, {song, "--checksums", "--stats"}, withDisplay());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(live.exitCode, 0) << live.err;
    const auto lines = parseLines(live.out);
    ASSERT_FALSE(lines.empty());
    // Frames of the song as tallix-render makes them, in order, to the last;
    // the sound takes its time, so the frames do too.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(rendered.count(lines[i].nameAndSum), 1u) << lines[i].nameAndSum;
        if (i > 0) {
            EXPECT_GT(lines[i].number, lines[i - 1].number);
        }
    }
    EXPECT_EQ(lines.back().nameAndSum, all.back());
    EXPECT_GE(seconds, 1.3);
    EXPECT_NE(live.err.find("frames shown"), std::string::npos) << live.err;
}

TEST(LiveCli, VersionIsTheProjectsOne) {
    for (const std::string flag : {"--version", "-V"}) {
        const test::ToolResult r = test::runProgram(kLive, {flag}, {});
        EXPECT_EQ(r.exitCode, 0) << flag;
        EXPECT_EQ(r.out, std::string("tallix-live ") + TALLIX_VERSION + "\n") << flag;
    }
}

// The song's clock is the sound device's, which moves a buffer at a time: a
// buffer longer than half a frame (as 512 sample frames are at 8 kHz, 64 ms)
// would skip frames at every step. --stats shows the buffer's length.
TEST(LiveCli, ASongAtALowRateIsHeardInStepsShorterThanAFrame) {
    const test::TempDir dir;
    for (const int rate : {8000, 11025, 22050, 44100, 96000}) {
        const std::string song = dir.file("song" + std::to_string(rate) + ".wav");
        writeSong(song, 0.0, 1.2, 2, rate);
        const test::ToolResult live = test::runProgram(kLive, {song, "--stats"}, withDisplay());
        ASSERT_EQ(live.exitCode, 0) << live.err;
        std::istringstream err(live.err);
        int lines = 0;
        for (std::string line; std::getline(err, line);) {
            const std::size_t at = line.find("sound latency ");
            if (at == std::string::npos) continue;
            ++lines;
            EXPECT_LE(std::stod(line.substr(at + 14)), 12.5) << rate << " Hz: " << line;
        }
        EXPECT_GE(lines, 1) << live.err;
    }
}

// A cut-off MP3's header claims more than it holds: --exact counts the
// frames of what decodes, as tallix-render does.
TEST(LiveCli, ExactStopsWhereACutOffSongStops) {
    const test::TempDir dir;
    const std::string wav = dir.file("song.wav"), mp3 = dir.file("song.mp3"), cut = dir.file("cut.mp3");
    writeSong(wav, 0.5, 5.5);
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -i '" + wav + "' -c:a libmp3lame -b:a 128k '" + mp3 + "'").c_str()), 0);
    std::vector<unsigned char> bytes = test::readBytes(mp3);
    bytes.resize(bytes.size() / 4);
    test::writeBytes(cut, bytes);
    const test::ToolResult render = test::runProgram(kRender, {cut, "--checksums"});
    ASSERT_EQ(render.exitCode, 0) << render.err;
    ASSERT_LT(test::linesOf(render.out).size(), 120u) << "the cut file should hold well under its 6 s";
    const test::ToolResult live = test::runProgram(kLive, {cut, "--exact", "--checksums"}, withDisplay());
    ASSERT_EQ(live.exitCode, 0) << live.err;
    EXPECT_EQ(namesAndSums(parseLines(live.out)), render.out);
}

// A FIFO is read once, as tallix-render reads it, its writer coming later.
TEST(LiveCli, ASongOnAFifoIsReadOnce) {
    const test::TempDir dir;
    const std::string song = dir.file("song.wav");
    writeSong(song, 0.2, 0.3, 2);
    const test::ToolResult render = test::runProgram(kRender, {song, "--checksums"});
    ASSERT_EQ(render.exitCode, 0) << render.err;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (const bool exact : {true, false}) {
        std::vector<std::string> args = {fifo, "--checksums", "--frames", "20"};
        if (exact) args.push_back("--exact");
        test::Started live(kLive, args, withDisplay(), dir.path());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const test::ToolResult writer = test::runProgram("/bin/sh", {"-c", "cat '" + song + "' > '" + fifo + "'"});
        EXPECT_EQ(writer.exitCode, 0) << writer.err;
        const test::ToolResult r = live.wait();
        ASSERT_EQ(r.exitCode, 0) << r.err;
        if (exact) {
            EXPECT_EQ(namesAndSums(parseLines(r.out)), render.out);
            continue;
        }
        // Played, a frame may be skipped under load; those shown are tallix-render's.
        const std::vector<std::string> shown = test::linesOf(namesAndSums(parseLines(r.out)));
        EXPECT_FALSE(shown.empty());
        for (const std::string& line : shown) EXPECT_NE(render.out.find(line + "\n"), std::string::npos) << line;
    }
}

TEST(LiveCli, BadSongsAndOptionsAreReportedAsTallixRenderReportsThem) {
    const test::TempDir dir;
    test::writeBytes(dir.file("junk.wav"), {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
    test::writeSound(dir.file("empty.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, {});
    test::writeBytes(dir.file("notes.mp3"), {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o', '\n'});
    mkdir(dir.file("album").c_str(), 0755);
    for (const std::string name : {"missing.flac", "junk.wav", "empty.wav", "notes.mp3", "album"}) {
        for (const bool exact : {false, true}) {
            std::vector<std::string> args = {dir.file(name)};
            if (exact) args.push_back("--exact");
            const test::ToolResult live = test::runProgram(kLive, args, withDisplay());
            const test::ToolResult render = test::runProgram(kRender, {dir.file(name), "--checksums"});
            EXPECT_EQ(live.exitCode, render.exitCode) << name;
            EXPECT_EQ(live.err, "tallix-live: " + render.err.substr(std::string("tallix-render: ").size())) << name;
            EXPECT_EQ(live.out, "");
        }
    }
    const test::ToolResult noSong = test::runProgram(kLive, {"--exact"});
    EXPECT_EQ(noSong.exitCode, 2);
    EXPECT_NE(noSong.err.find("Usage: tallix-live"), std::string::npos);
}

TEST(LiveCli, NoDisplayIsAClearMessage) {
    const test::TempDir dir;
    writeSong(dir.file("song.wav"), 0.1, 0.1);
    const test::ToolResult live =
        test::runProgram(kLive, {dir.file("song.wav")}, {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=dummy"});
    EXPECT_EQ(live.exitCode, 1);
    EXPECT_NE(live.err.find("tallix-live: no display to open the window on"), std::string::npos) << live.err;
    EXPECT_NE(live.err.find("xvfb-run"), std::string::npos) << live.err;
}

TEST(LiveCli, SigtermEndsAPlayingSongCleanly) {
    const test::TempDir dir;
    writeSong(dir.file("song.wav"), 0.1, 30.0);
    for (const int signal : {SIGTERM, SIGINT}) {
        test::Started live(kLive, {dir.file("song.wav"), "--checksums"}, withDisplay(), dir.path());
        for (int i = 0; i < 200 && test::linesOf(test::outputSoFar(dir.path())).size() < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(live.pid(), signal);
        const test::ToolResult result = live.wait();
        EXPECT_EQ(result.exitCode, 128 + signal) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_GE(parseLines(result.out).size(), 5u);
    }
}

// Lines so far of a program started with startProgram, parsed.
std::vector<ChecksumLine> linesSoFar(const std::string& dir) {
    std::string out = test::outputSoFar(dir);
    out.erase(out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);  // a line being written
    return parseLines(out);
}

// Waits up to 10 s for `done` to hold of the lines so far.
template <typename Done>
std::vector<ChecksumLine> waitForLines(const std::string& dir, Done done) {
    std::vector<ChecksumLine> lines;
    for (int i = 0; i < 500; ++i) {
        lines = linesSoFar(dir);
        if (done(lines)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return lines;
}

TEST(LiveCli, KeysPauseSeekSwitchSaveAndTheCloseButtonQuits) {
    const test::TempDir dir, io;
    const std::string song = dir.file("song.wav");
    writeSong(song, 0.1, 20.0);
    const std::string display = test::privateDisplay();
    // 's' saves into the current folder: the test's own.
    test::Started live("/bin/sh", {"-c", "cd '" + dir.path() + "' && exec '" + kLive + "' song.wav --checksums"},
                       withDisplay(), io.path());
    test::XClient user(display.substr(std::string("DISPLAY=").size()));
    ASSERT_TRUE(user.find("tallix-live"));
    auto lines = waitForLines(io.path(), [](const auto& l) { return l.size() >= 10; });

    // Space: the frame counter stands still until space again.
    user.key("space");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::size_t paused = linesSoFar(io.path()).size();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(linesSoFar(io.path()).size(), paused);
    user.key("space");
    lines = waitForLines(io.path(), [&](const auto& l) { return l.size() >= paused + 5; });
    ASSERT_GE(lines.size(), paused + 5);

    // Right: 5 s on, 200 frames; left: back again.
    const long long before = lines.back().number;
    user.key("Right");
    lines = waitForLines(io.path(), [&](const auto& l) { return l.back().number >= before + 190; });
    EXPECT_GE(lines.back().number, before + 190);
    EXPECT_LE(lines.back().number, before + 240);
    const long long ahead = lines.back().number;
    user.key("Left");
    lines = waitForLines(io.path(), [&](const auto& l) { return l.back().number < ahead; });
    EXPECT_LE(lines.back().number, ahead - 160);

    // d: the detail mode traces the window's 350x180 pixels, as tallix-render --size does.
    user.key("d");
    const std::size_t switched = lines.size();
    lines = waitForLines(io.path(), [&](const auto& l) { return l.size() >= switched + 10; });
    const ChecksumLine detail = lines.back();
    // From --start on tallix-render numbers its frames from 1 again: the checksum alone.
    const test::ToolResult sized = test::runProgram(
        kRender, {song, "--checksums", "--size", "350x180", "--start", std::to_string(std::max(0.0, detail.number / 40.0 - 1.0)),
                  "--seconds", "2"});
    ASSERT_EQ(sized.exitCode, 0) << sized.err;
    EXPECT_NE(sized.out.find(detail.nameAndSum.substr(11)), std::string::npos) << detail.nameAndSum;
    user.key("d");

    // s: the frame shown, saved as tallix-render draws it, and where it went.
    lines = waitForLines(io.path(), [&](const auto& l) { return l.size() >= switched + 20; });
    user.key("s");
    std::string err;
    for (int i = 0; i < 250 && err.find(".png\n") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        err = test::outputSoFar(io.path(), ".stderr");
    }
    const std::string prefix = "tallix-live: saved frame ";
    ASSERT_EQ(err.rfind(prefix, 0), 0u) << err;
    const long long saved = std::stoll(err.substr(prefix.size()));
    const std::string path = err.substr(err.find(" as ") + 4, err.find('\n') - err.find(" as ") - 4);
    EXPECT_EQ(path, dir.file("tallix-live-frame-" + std::string(4 - std::min<std::size_t>(4, std::to_string(saved).size()), '0') +
                             std::to_string(saved) + ".png"));
    const test::ToolResult render =
        test::runProgram(kRender, {song, "--frames", std::to_string(saved), "--out", dir.file("frames")});
    ASSERT_EQ(render.exitCode, 0) << render.err;
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04lld.png", saved);
    EXPECT_TRUE(test::readPng(path).rgb == test::readPng(dir.file("frames/") + name).rgb);

    user.close();
    const test::ToolResult result = live.wait();
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST(LiveCli, NoSoundServerIsAClearMessage) {
    const test::TempDir dir;
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--list-sources"}, {"--source", "x"}}) {
        // A runtime folder where no server listens, and no display needed to say so.
        const test::ToolResult live =
            test::runProgram(kLive, args, {"XDG_RUNTIME_DIR=" + dir.path(), "HOME=" + dir.path(), "PULSE_SERVER=", "DISPLAY="});
        EXPECT_EQ(live.exitCode, 1);
        EXPECT_NE(live.err.find("tallix-live: no sound server to capture from"), std::string::npos) << live.err;
        EXPECT_NE(live.err.find("apt-get install pulseaudio"), std::string::npos) << live.err;
        EXPECT_EQ(live.out, "");
    }
}

// First frame index with the levels above zero, or -1.
long long firstLoud(const std::vector<ChecksumLine>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].left > 0 || lines[i].right > 0) return static_cast<long long>(i);
    }
    return -1;
}

// Frames of audio time from the first line with beads from `from` on to the
// last: skipped frames count, as the sound played on.
long long loudSpan(const std::vector<ChecksumLine>& lines, long long from) {
    long long first = -1, last = -1;
    for (std::size_t i = static_cast<std::size_t>(from); i < lines.size(); ++i) {
        if (lines[i].left < 12) continue;
        if (first < 0) first = lines[i].number;
        last = lines[i].number;
    }
    return first < 0 ? 0 : last - first + 1;
}

TEST(LiveCli, CapturesTheDefaultOutputsMonitor) {
    const test::TempDir dir;
    test::PulseServer server(dir.path(), "tallixtest");
    const std::string song = dir.file("song.wav");
    writeSong(song, 1.0, 1.0);

    const test::ToolResult list = test::runProgram(kLive, {"--list-sources"}, server.env());
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("* tallixtest.monitor"), std::string::npos) << list.out;
    const test::ToolResult unknown = test::runProgram(kLive, {"--source", "nope"}, server.env());
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("no capture source named 'nope'"), std::string::npos) << unknown.err;
    EXPECT_NE(unknown.err.find("tallixtest.monitor"), std::string::npos) << unknown.err;

    for (const std::vector<std::string>& source : {std::vector<std::string>{}, {"--source", "tallixtest.monitor"}}) {
        std::vector<std::string> args = {"--checksums", "--stats"};
        args.insert(args.end(), source.begin(), source.end());
        test::Started live(kLive, args, withDisplay(server.env()), dir.path());
        for (int i = 0; i < 250 && test::outputSoFar(dir.path()).empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        server.play(song);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(live.pid(), SIGTERM);
        const test::ToolResult result = live.wait();
        EXPECT_EQ(result.exitCode, 128 + SIGTERM) << result.err;
        const auto lines = parseLines(result.out);
        const long long loud = firstLoud(lines);
        ASSERT_GE(loud, 0) << result.out;
        // A second of silence first, 40 frames of audio time.
        EXPECT_GE(lines[loud].number - lines.front().number, 36) << result.out;
        for (long long i = 0; i < loud; ++i) ASSERT_EQ(lines[i].left + lines[i].right, 0) << lines[i].nameAndSum;
        // The loud part's first frame may hold only its first samples; its
        // beads (12 levels each) are there at most two frames on, in audio
        // time (a slow build may skip frames, never show them late).
        const auto beads = std::find_if(lines.begin() + loud, lines.end(),
                                        [](const ChecksumLine& line) { return line.left >= 12 && line.right >= 12; });
        ASSERT_NE(beads, lines.end()) << result.out;
        EXPECT_LE(beads->number, lines[loud].number + 2) << result.out;
        EXPECT_GE(loudSpan(lines, loud), 36) << "a second of loud music, 40 frames";
        EXPECT_NE(result.err.find("capture latency"), std::string::npos) << result.err;
    }
}

TEST(LiveCli, CaptureSurvivesTheServerGoingAwayAndComingBack) {
    const test::TempDir dir;
    test::PulseServer server(dir.path(), "tallixtest");
    const std::string song = dir.file("song.wav");
    writeSong(song, 0.1, 1.0);
    test::Started live(kLive, {"--checksums"}, withDisplay(server.env()), dir.path());
    const auto waitForLines = [&](std::size_t count) {
        for (int i = 0; i < 500 && test::linesOf(test::outputSoFar(dir.path())).size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    waitForLines(10);
    server.kill();
    // Frames of silence go on while the server is away.
    const std::size_t before = test::linesOf(test::outputSoFar(dir.path())).size();
    waitForLines(before + 40);
    EXPECT_EQ(test::outputSoFar(dir.path(), ".stderr").find("tallix-live: lost the sound server"), 0u)
        << test::outputSoFar(dir.path(), ".stderr");
    server.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    server.play(song);
    kill(live.pid(), SIGTERM);
    const test::ToolResult result = live.wait();
    EXPECT_EQ(result.exitCode, 128 + SIGTERM);
    EXPECT_EQ(test::linesOf(result.err).size(), 1u) << result.err;
    const auto lines = parseLines(result.out);
    ASSERT_GT(lines.size(), before + 40);
    for (std::size_t i = before; i < before + 40; ++i) EXPECT_EQ(lines[i].left + lines[i].right, 0) << lines[i].nameAndSum;
    const long long loud = firstLoud(lines);
    ASSERT_GE(loud, static_cast<long long>(before + 40)) << result.out;
    EXPECT_GE(loudSpan(lines, loud), 36) << result.out;
}

}  // namespace
}  // namespace tallix
