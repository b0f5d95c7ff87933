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
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// A settings folder of its own for each run: the window's place one run
// keeps is no other test's start.
std::string freshConfigHome() {
    static const test::TempDir configs;
    static int runs = 0;
    const std::string dir = configs.file("run" + std::to_string(++runs));
    std::filesystem::create_directories(dir);
    return "XDG_CONFIG_HOME=" + dir;
}

std::vector<std::string> withDisplay(std::vector<std::string> env = {}) {
    env.push_back(test::privateDisplay());
    env.push_back(freshConfigHome());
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

// The "sound latency" figures of --stats, in order.
std::vector<double> soundLatencies(const std::string& err) {
    std::vector<double> figures;
    for (const std::string& line : test::linesOf(err)) {
        const std::size_t at = line.find("sound latency ");
        if (at != std::string::npos) figures.push_back(std::stod(line.substr(at + 14)));
    }
    return figures;
}

// A network sink (a tunnel to another server) holds some 200 ms between the
// server and the ear, as Bluetooth headphones do: the frames follow the ear,
// by the latency the server reports, and --stats says what it is.
TEST(LiveCli, APlayedSongFollowsTheOutputsLatency) {
    const test::TempDir dir, farDir;
    test::PulseServer far(farDir.path(), "far");
    test::PulseServer server(dir.path(), "tallixtest");
    ASSERT_EQ(server.pactl("load-module module-tunnel-sink server=unix:" + far.socket() + " sink_name=tunnel"), 0);
    ASSERT_EQ(server.pactl("set-default-sink tunnel"), 0);
    const std::string song = dir.file("song.wav");
    writeSong(song, 0.5, 2.5);
    const test::ToolResult render = test::runProgram(kRender, {song, "--checksums"});
    const std::vector<std::string> all = test::linesOf(render.out);
    const std::set<std::string> rendered(all.begin(), all.end());
    std::vector<std::string> env = server.env();
    env.insert(env.end(), {test::privateDisplay(), "SDL_AUDIODRIVER=pulseaudio", kNoLeakCheck});
    const test::ToolResult live = test::runProgram(kLive, {song, "--checksums", "--stats"}, env);
    ASSERT_EQ(live.exitCode, 0) << live.err;
    for (const ChecksumLine& line : parseLines(live.out)) EXPECT_EQ(rendered.count(line.nameAndSum), 1u) << line.nameAndSum;
    const std::vector<double> latencies = soundLatencies(live.err);
    ASSERT_GE(latencies.size(), 2u) << live.err;
    EXPECT_GE(latencies.back(), 60.0) << live.err;
    EXPECT_LE(latencies.back(), 1000.0) << live.err;
}

// A detail mode that cannot keep up (a loud song at 1280x720 on one thread)
// traces the window's size divided by a whole number instead, says so once,
// and --stats shows the size traced; the frames are tallix-render's at it.
TEST(LiveCli, ADetailModeThatCannotKeepUpTracesAWholeNumberPartOfTheWindow) {
    const test::TempDir dir;
    const std::string song = dir.file("song.wav");
#if defined(__SANITIZE_ADDRESS__)
    // A whole 1280x720 frame takes seconds under the sanitizers, and the
    // divisor decides once a second after the first: a longer song.
    const double seconds = 20.0;
#else
    const double seconds = 5.0;
#endif
    writeSong(song, 0.0, seconds);
    const test::ToolResult live = test::runProgram(
        kLive, {song, "--size", "1280x720", "--detail", "--jobs", "1", "--stats", "--checksums"}, withDisplay());
    ASSERT_EQ(live.exitCode, 0) << live.err;
    int divisor = 1;
    std::vector<int> divisors;  // each change, in order
    std::string traced = "1280x720";
    int statsLines = 0;
    for (const std::string& line : test::linesOf(live.err)) {
        int width = 0, height = 0, by = 0;
        if (std::sscanf(line.c_str(), "tallix-live: the detail mode traces %dx%d, the window's 1280x720 divided by %d", &width,
                        &height, &by) == 3) {
            EXPECT_EQ(width, 1280 / by) << line;
            EXPECT_EQ(height, 720 / by) << line;
            EXPECT_NE(line.find("enlarged " + std::to_string(by) + " times"), std::string::npos) << line;
            divisor = by;
            traced = std::to_string(width) + "x" + std::to_string(height);
            divisors.push_back(by);
        } else if (line == "tallix-live: the detail mode traces the window's 1280x720 again") {
            divisor = 1;
            traced = "1280x720";
            divisors.push_back(1);
        } else if (line.find("frames shown") != std::string::npos && line.find("in all") == std::string::npos) {
            // Each second's line names the size traced then.
            const std::string size = divisor == 1 ? "; detail 1280x720"
                                                  : "; detail " + traced + ", enlarged " + std::to_string(divisor) + " times";
            EXPECT_EQ(line.substr(line.size() - std::min(line.size(), size.size())), size) << line;
            ++statsLines;
        }
    }
    ASSERT_FALSE(divisors.empty()) << live.err;
    // A step back up waits for several easy seconds, and once a larger size
    // has failed, for longer: the size never swings back up here, however
    // the machine's load goes (steps down, to catch up, are fine).
    EXPECT_TRUE(std::is_sorted(divisors.begin(), divisors.end())) << "the size swings: " << live.err;
    ASSERT_GT(divisor, 1) << live.err;
    EXPECT_GT(statsLines, 0) << live.err;
    // The last frame, as tallix-render traces it at that size.
    const std::vector<ChecksumLine> lines = parseLines(live.out);
    ASSERT_FALSE(lines.empty());
    const ChecksumLine last = lines.back();
    const test::ToolResult sized = test::runProgram(
        kRender, {song, "--checksums", "--size", traced, "--start", std::to_string(std::max(0.0, last.number / 40.0 - 1.0)),
                  "--seconds", "2"});
    ASSERT_EQ(sized.exitCode, 0) << sized.err;
    EXPECT_NE(sized.out.find(last.nameAndSum.substr(11)), std::string::npos) << last.nameAndSum;
}

TEST(LiveCli, VersionIsTheProjectsOne) {
    for (const std::string flag : {"--version", "-V"}) {
        const test::ToolResult r = test::runProgram(kLive, {flag}, {});
        EXPECT_EQ(r.exitCode, 0) << flag;
        EXPECT_EQ(r.out, std::string("tallix-live ") + TALLIX_VERSION + "\n") << flag;
    }
}

// Without the server's word on the latency, the song's clock is set each
// time the device takes a buffer: a buffer longer than half a frame (as 512
// sample frames are at 8 kHz, 64 ms) would skip frames at every step. With
// SDL's dummy output there is no device and no latency at all: --stats says
// so at every rate.
TEST(LiveCli, ASongAtALowRateIsHeardInStepsShorterThanAFrame) {
    const test::TempDir dir;
    for (const int rate : {8000, 11025, 22050, 44100, 96000}) {
        const std::string song = dir.file("song" + std::to_string(rate) + ".wav");
        writeSong(song, 0.0, 1.2, 2, rate);
        const test::ToolResult live = test::runProgram(kLive, {song, "--stats"}, withDisplay());
        ASSERT_EQ(live.exitCode, 0) << live.err;
        const std::vector<double> latencies = soundLatencies(live.err);
        for (const double ms : latencies) EXPECT_LE(ms, 12.5) << rate << " Hz: " << live.err;
        EXPECT_GE(latencies.size(), 1u) << live.err;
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
        // What it plays, and nothing more.
        EXPECT_EQ(result.err, "tallix-live: playing " + dir.file("song.wav") + " (0:30)\n");
        EXPECT_GE(parseLines(result.out).size(), 5u);
    }
}

// Lines so far of a program started with startProgram, parsed.
std::vector<ChecksumLine> linesSoFar(const std::string& dir) {
    std::string out = test::outputSoFar(dir);
    out.erase(out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);  // a line being written
    return parseLines(out);
}

// Waits up to 5 s for a line of standard error (of a program started with
// startProgram) that starts with `start`; that line, or all of it so far.
std::string waitForSaid(const std::string& dir, const std::string& start) {
    std::string err;
    for (int i = 0; i < 250; ++i) {
        err = test::outputSoFar(dir, ".stderr");
        for (const std::string& line : test::linesOf(err)) {
            if (line.rfind(start, 0) == 0 && err.find(line + "\n") != std::string::npos) return line;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return err;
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
    const std::string prefix = "tallix-live: saved frame ";
    const std::string err = waitForSaid(io.path(), prefix);
    ASSERT_EQ(err.rfind(prefix, 0), 0u) << err;
    const long long saved = std::stoll(err.substr(prefix.size()));
    const std::string path = err.substr(err.find(" as ") + 4);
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
    // A song with no output to play it on: one line, not ALSA's screenful.
    writeSong(dir.file("song.wav"), 0.1, 0.1);
    const test::ToolResult song = test::runProgram(
        kLive, {dir.file("song.wav")},
        {"XDG_RUNTIME_DIR=" + dir.path(), "HOME=" + dir.path(), "PULSE_SERVER=", "SDL_AUDIODRIVER=", test::privateDisplay(),
         kNoLeakCheck});
    EXPECT_EQ(song.exitCode, 1);
    ASSERT_EQ(test::linesOf(song.err).size(), 1u) << song.err;
    EXPECT_EQ(song.err.rfind("tallix-live: cannot play '" + dir.file("song.wav") + "': no sound output", 0), 0u) << song.err;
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

// Waits (up to 5 s) until the capture has shown the loud part's end: a frame
// without beads after one with them. A loaded machine shows the last loud
// frames late, never in the wrong order.
void waitForTheLoudPartsEnd(const std::string& dir) {
    for (int i = 0; i < 250; ++i) {
        const auto lines = parseLines(test::outputSoFar(dir));
        const auto beads = std::find_if(lines.begin(), lines.end(), [](const ChecksumLine& line) { return line.left >= 12; });
        if (beads != lines.end() &&
            std::any_of(beads, lines.end(), [](const ChecksumLine& line) { return line.left < 12; })) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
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
        waitForTheLoudPartsEnd(dir.path());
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
    EXPECT_EQ(waitForSaid(dir.path(), "tallix-live: lost the sound server").rfind("tallix-live: lost the sound server", 0), 0u)
        << test::outputSoFar(dir.path(), ".stderr");
    server.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    server.play(song);
    waitForTheLoudPartsEnd(dir.path());
    kill(live.pid(), SIGTERM);
    const test::ToolResult result = live.wait();
    EXPECT_EQ(result.exitCode, 128 + SIGTERM);
    // What it captures, that the server went, that the capture is back.
    const std::vector<std::string> said = test::linesOf(result.err);
    ASSERT_EQ(said.size(), 3u) << result.err;
    EXPECT_EQ(said[0], "tallix-live: capturing Monitor of Null Output (tallixtest.monitor)");
    EXPECT_EQ(said[2], "tallix-live: capturing Monitor of Null Output (tallixtest.monitor) again");
    const auto lines = parseLines(result.out);
    ASSERT_GT(lines.size(), before + 40);
    for (std::size_t i = before; i < before + 40; ++i) EXPECT_EQ(lines[i].left + lines[i].right, 0) << lines[i].nameAndSum;
    const long long loud = firstLoud(lines);
    ASSERT_GE(loud, static_cast<long long>(before + 40)) << result.out;
    EXPECT_GE(loudSpan(lines, loud), 36) << result.out;
}

// The server dies under a playing song: one line, the song holds where it
// was heard, and plays on by itself once the server is back.
TEST(LiveCli, ASongHoldsWhileTheSoundServerIsAwayAndPlaysOnOnceBack) {
    const test::TempDir dir;
    test::PulseServer server(dir.path(), "tallixtest");
    writeSong(dir.file("song.wav"), 0.1, 20.0);
    std::vector<std::string> env = server.env();
    env.insert(env.end(), {test::privateDisplay(), "SDL_AUDIODRIVER=pulseaudio", kNoLeakCheck});
    test::Started live(kLive, {dir.file("song.wav"), "--checksums"}, env, dir.path());
    auto lines = waitForLines(dir.path(), [](const auto& l) { return l.size() >= 20; });
    ASSERT_GE(lines.size(), 20u);
    server.kill();
    const std::string err = waitForSaid(dir.path(), "tallix-live: lost the sound output; holding '");
    EXPECT_EQ(err.rfind("tallix-live: lost the sound output; holding '", 0), 0u) << err;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::size_t held = linesSoFar(dir.path()).size();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(linesSoFar(dir.path()).size(), held);
    server.start();
    lines = waitForLines(dir.path(), [&](const auto& l) { return l.size() >= held + 20; });
    ASSERT_GE(lines.size(), held + 20);
    // On from where it held, not from where the time would have taken it
    // (more than a second on, 40 frames; a loaded machine may skip a few).
    EXPECT_LE(lines[held].number, lines[held - 1].number + 20);
    kill(live.pid(), SIGTERM);
    const test::ToolResult result = live.wait();
    EXPECT_EQ(result.exitCode, 128 + SIGTERM);
    const std::vector<std::string> said = test::linesOf(result.err);
    ASSERT_EQ(said.size(), 3u) << result.err;
    EXPECT_EQ(said[0], "tallix-live: playing " + dir.file("song.wav") + " (0:20)");
    EXPECT_EQ(said[2], "tallix-live: the sound output is back; playing on");
}

// Hidden (minimized), nothing is traced; the song plays on, and once shown
// again the frames are those of the song's time.
TEST(LiveCli, AHiddenWindowTracesNothingWhileTheSongPlaysOn) {
    const test::TempDir dir;
    writeSong(dir.file("song.wav"), 0.1, 20.0);
    const std::string display = test::privateDisplay();
    test::Started live(kLive, {dir.file("song.wav"), "--checksums"}, withDisplay(), dir.path());
    test::XClient user(display.substr(std::string("DISPLAY=").size()));
    ASSERT_TRUE(user.find("tallix-live"));
    auto lines = waitForLines(dir.path(), [](const auto& l) { return l.size() >= 10; });
    ASSERT_GE(lines.size(), 10u);
    user.hide();
    // Once the window is seen hidden, the lines stop: a loaded machine may
    // show a frame or two more before it notices.
    std::vector<ChecksumLine> hidden = linesSoFar(dir.path());
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::vector<ChecksumLine> now = linesSoFar(dir.path());
        if (now.size() == hidden.size()) break;
        hidden = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(linesSoFar(dir.path()).size(), hidden.size());
    user.unhide();
    lines = waitForLines(dir.path(), [&](const auto& l) { return l.size() > hidden.size(); });
    ASSERT_GT(lines.size(), hidden.size());
    EXPECT_GE(lines[hidden.size()].number, hidden.back().number + 40);
    user.close();
    EXPECT_EQ(live.wait().exitCode, 0);
}

// Waits up to 5 s for the window to take `size`; its geometry then.
// A window takes its size and its place in two steps: the geometry is the
// one it keeps for 200 ms.
std::array<int, 4> waitForSize(test::XClient& user, int width, int height) {
    std::array<int, 4> g = user.geometry();
    for (int i = 0; i < 250 && (g[2] != width || g[3] != height); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        g = user.geometry();
    }
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::array<int, 4> now = user.geometry();
        if (now == g) break;
        g = now;
    }
    return g;
}

// The private display is 1280x1024 without a window manager: the window
// opens and grows within it, and f fills it and gives the window back.
TEST(LiveCli, TheWindowStaysOnTheScreenAndFFillsIt) {
    const test::TempDir dir;
    writeSong(dir.file("song.wav"), 0.1, 20.0);
    const std::string display = test::privateDisplay();
    test::Started live(kLive, {dir.file("song.wav"), "--scale", "8"}, withDisplay(), dir.path());
    test::XClient user(display.substr(std::string("DISPLAY=").size()));
    ASSERT_TRUE(user.find("tallix-live"));
    const auto inside = [](const std::array<int, 4>& g) {
        return g[0] >= 0 && g[1] >= 0 && g[0] + g[2] <= 1280 && g[1] + g[3] <= 1024;
    };
    std::array<int, 4> g = waitForSize(user, 1050, 540);  // 3 x 350x180: 4 x is too wide
    EXPECT_EQ(g[2], 1050);
    EXPECT_EQ(g[3], 540);
    EXPECT_TRUE(inside(g)) << g[0] << "," << g[1];
    const std::array<int, 4> window = g;
    user.key("plus");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    g = user.geometry();
    EXPECT_TRUE(inside(g)) << g[0] << "," << g[1] << " " << g[2] << "x" << g[3];
    user.key("f");
    g = waitForSize(user, 1280, 1024);
    EXPECT_EQ(g, (std::array<int, 4>{0, 0, 1280, 1024}));
    user.key("F11");
    g = waitForSize(user, 1050, 540);
    EXPECT_EQ(g, window);
    user.close();
    EXPECT_EQ(live.wait().exitCode, 0);
}

// `--checksums | head -1` ends as a filter ends, quietly, as killed by SIGPIPE.
TEST(LiveCli, AClosedPipeEndsTheRunQuietly) {
    const test::TempDir dir;
    writeSong(dir.file("song.wav"), 0.1, 5.0);
    for (const std::string mode : {"--exact", "--stats"}) {
        const test::ToolResult r = test::runProgram(
            "/bin/bash", {"-c", "'" + kLive + "' '" + dir.file("song.wav") + "' --checksums " + mode +
                                    " 2>'" + dir.file("err") + "' | head -1 >/dev/null; exit ${PIPESTATUS[0]}"},
            withDisplay());
        EXPECT_EQ(r.exitCode, 128 + SIGPIPE) << mode;
        const std::string err = test::outputSoFar(dir.path(), "err");
        EXPECT_EQ(err.find("cannot write"), std::string::npos) << err;
    }
}

// s where the picture cannot go: one line naming why, and the run goes on.
TEST(LiveCli, SavingWhereNothingCanBeWrittenIsOneLine) {
    const test::TempDir dir, io;
    writeSong(dir.file("song.wav"), 0.1, 20.0);
    const std::string display = test::privateDisplay();
    test::Started live("/bin/sh",
                       {"-c", "mkdir '" + dir.file("gone") + "' && cd '" + dir.file("gone") + "' && rmdir '" +
                                  dir.file("gone") + "' && exec '" + kLive + "' ../song.wav --checksums"},
                       withDisplay(), io.path());
    test::XClient user(display.substr(std::string("DISPLAY=").size()));
    ASSERT_TRUE(user.find("tallix-live"));
    auto lines = waitForLines(io.path(), [](const auto& l) { return l.size() >= 5; });
    user.key("s");
    const std::string err = waitForSaid(io.path(), "tallix-live: cannot save frame ");
    EXPECT_EQ(err.rfind("tallix-live: cannot save frame ", 0), 0u) << err;
    EXPECT_NE(err.find("the current folder is gone"), std::string::npos) << err;
    const std::size_t before = lines.size();
    lines = waitForLines(io.path(), [&](const auto& l) { return l.size() >= before + 10; });
    EXPECT_GE(lines.size(), before + 10);
    user.close();
    EXPECT_EQ(live.wait().exitCode, 0);
}

// A source that goes (a headset unplugged) while the server stays: a line
// naming it, silence, and another line once it is back.
TEST(LiveCli, ASourceThatGoesAndComesBackIsNamed) {
    const test::TempDir dir;
    test::PulseServer server(dir.path(), "tallixtest");
    const std::string load = "load-module module-null-sink sink_name=headset sink_properties=device.description=Headset";
    ASSERT_EQ(server.pactl(load), 0);
    test::Started live(kLive, {"--source", "headset.monitor", "--checksums"}, withDisplay(server.env()), dir.path());
    EXPECT_EQ(waitForSaid(dir.path(), "tallix-live: capturing"), "tallix-live: capturing Monitor of Headset (headset.monitor)");
    waitForLines(dir.path(), [](const auto& l) { return l.size() >= 10; });
    ASSERT_EQ(server.pactl("unload-module module-null-sink"), 0);  // both sinks: the server stays
    EXPECT_EQ(waitForSaid(dir.path(), "tallix-live: the source").rfind("tallix-live: the source 'headset.monitor' is gone (", 0), 0u)
        << test::outputSoFar(dir.path(), ".stderr");
    ASSERT_EQ(server.pactl(load), 0);
    EXPECT_EQ(waitForSaid(dir.path(), "tallix-live: capturing Monitor of Headset (headset.monitor) again"),
              "tallix-live: capturing Monitor of Headset (headset.monitor) again");
    kill(live.pid(), SIGTERM);
    EXPECT_EQ(live.wait().exitCode, 128 + SIGTERM);
}

// What `make install` puts in place: the programs, their manual pages, the
// menu entry and its icon, under PREFIX with DESTDIR in front.
TEST(LiveInstall, ProgramsManualPagesMenuEntryAndIcon) {
    const test::TempDir dir;
    const test::ToolResult install = test::runProgram(
        "/bin/sh", {"-c", std::string("cmake --install '") + TALLIX_BUILD_DIR + "' --prefix /opt/tallix >/dev/null"},
        {"DESTDIR=" + dir.path()});
    ASSERT_EQ(install.exitCode, 0) << install.err;
    const std::string root = dir.file("opt/tallix");
    for (const std::string program : {"tallix-live", "tallix-render"}) {
        const test::ToolResult version = test::runProgram(root + "/bin/" + program, {"--version"}, {});
        EXPECT_EQ(version.out, program + " " + TALLIX_VERSION + "\n");
        // The page reads without a complaint from groff.
        const test::ToolResult page = test::runProgram(
            "/bin/sh", {"-c", "MANWIDTH=80 man --warnings -l '" + root + "/share/man/man1/" + program + ".1' 2>&1"}, {});
        EXPECT_EQ(page.exitCode, 0);
        std::string upper = program;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        EXPECT_EQ(page.out.find(upper + "(1)"), 0u) << page.out.substr(0, 200);
        EXPECT_EQ(page.out.find("warning"), std::string::npos) << page.out;
    }
    const std::string entry = test::outputSoFar(root + "/share/applications", "tallix-live.desktop");
    EXPECT_NE(entry.find("\nExec=tallix-live %F\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=tallix-live\n"), std::string::npos) << entry;
    if (std::system("command -v desktop-file-validate >/dev/null") == 0) {
        EXPECT_EQ(std::system(("desktop-file-validate '" + root + "/share/applications/tallix-live.desktop'").c_str()), 0);
    }
    const Picture icon = test::readPng(root + "/share/icons/hicolor/256x256/apps/tallix-live.png");
    EXPECT_EQ(icon.width, 256);
    EXPECT_EQ(icon.height, 256);
    // The plug-in's spheres, not a black square.
    EXPECT_GT(std::count_if(icon.rgb.begin(), icon.rgb.end(), [](std::uint8_t v) { return v > 64; }), 3000);
}

// Songs in turn in one window, each numbered from frame 1 as tallix-render
// numbers it; n and p go to the next and previous, up and down set the volume.
TEST(LiveCli, SongsPlayInTurnAndNAndPGoAmongThem) {
    const test::TempDir dir;
    writeSong(dir.file("a.wav"), 0.1, 0.5);
    writeSong(dir.file("b.wav"), 0.1, 20.0);
    writeSong(dir.file("c.wav"), 0.1, 20.0);
    const std::string display = test::privateDisplay();
    test::Started live(kLive, {dir.file("a.wav"), dir.file("b.wav"), dir.file("c.wav"), "--checksums"}, withDisplay(),
                       dir.path());
    test::XClient user(display.substr(std::string("DISPLAY=").size()));
    ASSERT_TRUE(user.find("tallix-live"));
    const std::string second = "tallix-live: playing " + dir.file("b.wav") + " (0:20, 2 of 3)";
    EXPECT_EQ(waitForSaid(dir.path(), second), second);
    // The first song to its last frame, then the second from frame 1.
    auto lines = waitForLines(dir.path(), [](const auto& l) { return l.size() >= 30 && l.back().number < 10; });
    const auto restart = std::adjacent_find(lines.begin(), lines.end(), [](const ChecksumLine& a, const ChecksumLine& b) {
        return b.number < a.number;
    });
    ASSERT_NE(restart, lines.end());
    EXPECT_EQ(restart->number, 24);  // 0.6 s at 40 frames a second
    EXPECT_EQ(std::next(restart)->number, 1);
    user.key("n");
    const std::string third = "tallix-live: playing " + dir.file("c.wav") + " (0:20, 3 of 3)";
    EXPECT_EQ(waitForSaid(dir.path(), third), third);
    user.key("Down");
    EXPECT_EQ(waitForSaid(dir.path(), "tallix-live: volume"), "tallix-live: volume 90%");
    user.key("p");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<std::string> said = test::linesOf(test::outputSoFar(dir.path(), ".stderr"));
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), second);
    user.key("q");
    EXPECT_EQ(live.wait().exitCode, 0);
}

// The window opens where the last run left it; --fullscreen fills the
// display and a double click gives the window back.
TEST(LiveCli, TheWindowKeepsItsPlaceAndFullscreenIsAskedFor) {
    const test::TempDir dir, config;
    writeSong(dir.file("song.wav"), 0.1, 20.0);
    const std::string display = test::privateDisplay();
    std::vector<std::string> env = withDisplay();
    env.push_back("XDG_CONFIG_HOME=" + config.path());  // the last one given counts
    std::array<int, 4> first;
    {
        test::Started live(kLive, {dir.file("song.wav"), "--size", "500x300"}, env, dir.path());
        test::XClient user(display.substr(std::string("DISPLAY=").size()));
        ASSERT_TRUE(user.find("tallix-live"));
        first = waitForSize(user, 500, 300);
        user.key("q");
        EXPECT_EQ(live.wait().exitCode, 0);
    }
    EXPECT_EQ(first[2], 500);
    {
        test::Started live(kLive, {dir.file("song.wav"), "--fullscreen"}, env, dir.path());
        test::XClient user(display.substr(std::string("DISPLAY=").size()));
        ASSERT_TRUE(user.find("tallix-live"));
        EXPECT_EQ(waitForSize(user, 1280, 1024), (std::array<int, 4>{0, 0, 1280, 1024}));
        user.click(2);
        EXPECT_EQ(waitForSize(user, 500, 300), first);
        user.key("q");
        EXPECT_EQ(live.wait().exitCode, 0);
    }
}

// A song dropped on the window plays: at once in capture mode, next when a
// song plays.
TEST(LiveCli, ASongDroppedOnTheWindowPlays) {
    const test::TempDir dir;
    test::PulseServer server(dir.path(), "tallixtest");
    writeSong(dir.file("song.wav"), 0.1, 20.0);
    writeSong(dir.file("dropped.wav"), 0.1, 20.0);
    const std::string display = test::privateDisplay();
    test::XClient user(display.substr(std::string("DISPLAY=").size()));
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {dir.file("song.wav")}}) {
        test::Started live(kLive, args, withDisplay(server.env()), dir.path());
        ASSERT_TRUE(user.find("tallix-live"));
        waitForSaid(dir.path(), args.empty() ? "tallix-live: capturing" : "tallix-live: playing");
        EXPECT_TRUE(user.dropFile(dir.file("dropped.wav")));
        const std::string playing = waitForSaid(dir.path(), "tallix-live: playing " + dir.file("dropped.wav"));
        EXPECT_EQ(playing.rfind("tallix-live: playing " + dir.file("dropped.wav") + " (0:20", 0), 0u) << playing;
        ASSERT_TRUE(user.find("tallix-live: dropped.wav"));
        user.key("q");
        EXPECT_EQ(live.wait().exitCode, 0);
    }
}

// A song of more than 9999 frames numbers them with five digits: the saved
// frame's name too.
TEST(LiveCli, ASavedFrameIsNumberedAsItsChecksumLine) {
    const test::TempDir dir, io;
    writeSong(dir.file("long.wav"), 0.0, 251.0, 1, 8000);
    const std::string display = test::privateDisplay();
    test::Started live("/bin/sh", {"-c", "cd '" + dir.path() + "' && exec '" + kLive + "' long.wav --checksums"},
                       withDisplay(), io.path());
    test::XClient user(display.substr(std::string("DISPLAY=").size()));
    ASSERT_TRUE(user.find("tallix-live"));
    const auto lines = waitForLines(io.path(), [](const auto& l) { return l.size() >= 5; });
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines.front().nameAndSum.find(' '), std::string("frame-00001").size()) << lines.front().nameAndSum;
    user.key("s");
    const std::string said = waitForSaid(io.path(), "tallix-live: saved frame ");
    const long long saved = std::stoll(said.substr(std::string("tallix-live: saved frame ").size()));
    char name[40];
    std::snprintf(name, sizeof name, "tallix-live-frame-%05lld.png", saved);
    EXPECT_EQ(said.substr(said.find(" as ") + 4), dir.file(name));
    user.close();
    EXPECT_EQ(live.wait().exitCode, 0);
}

}  // namespace
}  // namespace tallix
