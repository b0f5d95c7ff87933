// The built tallix-render, run as a user runs it: outputs, exit statuses and
// messages.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace tallix {
namespace {

namespace fs = std::filesystem;

// Ends in a slash, so file names are appended directly.
const std::string kGolden = TALLIX_TEST_DATA "/golden/";

// "frame-0001 <checksum>" lines of one waveform file, from checksums.txt.
std::string goldenChecksums(const std::string& waveform) {
    // If the file cannot be opened, the loop does not run and the result is empty.
    std::ifstream in(kGolden + "checksums.txt");
    std::string file, frame, sum, lines;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream(line) >> file >> frame >> sum;
        // The file name is dropped and the rest put back as the tool prints it, so the result can
        // be compared with its standard output as it is. The order is that of checksums.txt.
        if (file == waveform) lines += frame + " " + sum + "\n";
    }
    return lines;
}

// A final newline adds no empty line: "a\nb\n" gives two lines and empty text gives none, so the
// size can serve as a count of printed lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Half a second of tones at 44.1 kHz, one per channel: 20 frames at 40 fps.
void writeSong(const std::string& path, int channels = 2) {
    std::vector<short> samples;
    for (int i = 0; i < 44100 / 2; ++i) {
        // Samples are interleaved by channel, and each channel has its own pitch: steps of 0.07,
        // 0.17 and 0.27 radians for three channels.
        for (int c = 0; c < channels; ++c) samples.push_back(static_cast<short>(std::lround(9000.0 * std::sin(i * (0.07 + 0.1 * c)))));
    }
    test::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, channels, samples);
}

TEST(Cli, ChecksumsOfTheGoldenWaveformsMatchTheReference) {
    for (const std::string name : {"silence-3.u8", "max-3.u8"}) {
        const std::string expected = goldenChecksums(name);
        // Guards against an empty reference: without its three lines, the comparisons below would
        // say nothing about the frames.
        ASSERT_EQ(linesOf(expected).size(), 3u) << name;
        // One thread, then as many as there are frames; the output must not depend on which frame
        // is finished first.
        for (const std::string jobs : {"1", "3"}) {
            const test::ToolResult r = test::runTool({"--waveform", kGolden + name, "--checksums", "--jobs", jobs});
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.out, expected) << name << ", jobs " << jobs;
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST(Cli, PngFramesOfTheGoldenWaveformsHaveTheReferencePixels) {
    for (const std::string name : {"silence-3", "max-3"}) {
        const test::TempDir dir;
        const test::ToolResult r = test::runTool({"--waveform", kGolden + name + ".u8", "--out", dir.file("frames")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The frames folder is the only thing the run may leave in the test's directory.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"frames"});
        for (int frame = 1; frame <= 3; ++frame) {
            // Three zeros and one digit give the four-digit number; this holds for frames 1 to 9.
            const std::string number = "000" + std::to_string(frame);
            const Picture got = test::readPng(dir.file("frames/frame-" + number + ".png"));
            const Picture want = test::readPng(kGolden + name + "-frame-" + number + ".png");
            EXPECT_EQ(got.width, 350);
            EXPECT_EQ(got.height, 180);
            // Decoded pixels are compared, not file bytes, so a different PNG compression does not
            // matter. EXPECT_TRUE keeps a mismatch from printing both pictures in full.
            EXPECT_TRUE(got.rgb == want.rgb) << name << " frame " << frame;
        }
        EXPECT_FALSE(fs::exists(dir.file("frames/frame-0004.png")));
    }
}

TEST(Cli, AudioChecksumsAloneWriteNothingElseAndAgreeForEveryJobCount) {
    const test::TempDir dir;
    writeSong(dir.file("song.wav"));
    const test::ToolResult serial = test::runTool({dir.file("song.wav"), "--checksums", "--jobs", "1"});
    const test::ToolResult parallel = test::runTool({dir.file("song.wav"), "--checksums", "--jobs", "7"});
    ASSERT_EQ(serial.exitCode, 0) << serial.err;
    ASSERT_EQ(parallel.exitCode, 0) << parallel.err;
    const std::vector<std::string> lines = linesOf(serial.out);
    ASSERT_EQ(lines.size(), 20u);
    // Accepts the numbers 0001 to 0020 and a checksum of 16 lowercase hex digits.
    const std::regex format("frame-00(0[1-9]|1[0-9]|20) [0-9a-f]{16}");
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, format)) << line;
    // Equality of the whole text covers the order of the lines as well as their checksums.
    EXPECT_EQ(parallel.out, serial.out);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"song.wav"});
}

TEST(Cli, StartLaterKeepsTheFramesOfTheWholeRun) {
    // 43 frames are the 40 of the first second, at 40 fps, and the three that the second run
    // renders.
    const test::ToolResult whole = test::runTool({"--frames", "43", "--checksums"});
    const test::ToolResult later = test::runTool({"--start", "1", "--frames", "3", "--checksums"});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    ASSERT_EQ(later.exitCode, 0) << later.err;
    const std::vector<std::string> all = linesOf(whole.out);
    const std::vector<std::string> tail = linesOf(later.out);
    ASSERT_EQ(tail.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(tail[i].substr(11), all[40 + i].substr(11)) << i;
    EXPECT_EQ(tail[0].substr(0, 10), "frame-0001");
}

TEST(Cli, DebugLogComesInFrameOrderOnStandardOutput) {
    // Eight jobs for three frames let frames overlap; log lines written as threads reach them
    // could change places between the two runs.
    const std::vector<std::string> args = {"--waveform", kGolden + "max-3.u8", "--checksums", "--debug-log", "--jobs", "8"};
    const test::ToolResult first = test::runTool(args);
    const test::ToolResult second = test::runTool(args);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, second.out);
    std::string checksums;
    std::size_t debugLines = 0;
    for (const std::string& line : linesOf(first.out)) {
        // Sorts the mixed output: lines that begin with "frame-" are checksums and must still
        // equal the reference, the others count as log lines.
        if (line.compare(0, 6, "frame-") == 0) {
            checksums += line + "\n";
        } else {
            ++debugLines;
        }
    }
    EXPECT_EQ(checksums, goldenChecksums("max-3.u8"));
    EXPECT_GT(debugLines, 0u);
    // Without --debug-log the same run prints its three checksum lines and nothing more.
    EXPECT_EQ(linesOf(test::runTool({"--waveform", kGolden + "max-3.u8", "--checksums"}).out).size(), 3u);
}

TEST(Cli, ContactSheetOfTheDemo) {
    const test::TempDir dir;
    const test::ToolResult r = test::runTool({"--contact-sheet", dir.file("sheet.png"), "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Picture sheet = test::readPng(dir.file("sheet.png"));
    // Four columns of 350 pixels with five gaps of 4 make 1420; below, three rows of 180 with four
    // gaps make 556.
    EXPECT_EQ(sheet.width, 4 * 350 + 5 * 4);
    EXPECT_EQ(sheet.height, 3 * 180 + 4 * 4);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"sheet.png"});
}

struct ErrorCase {
    const char* name;
    std::vector<std::string> args;  // "@" starts a path in the test's directory
    std::vector<std::string> env;
    // In the table, 1 stands for an input that cannot be read or a missing ffmpeg, 2 for arguments
    // or a waveform size that cannot be used.
    int exitCode;
    std::vector<std::string> messages;  // each in standard error, "@" as in args
};

TEST(Cli, ErrorsExitWithTheirStatusAndWriteNothing) {
    const std::vector<ErrorCase> cases = {
        {"missing waveform", {"--waveform", "@gone.u8", "--checksums"}, {}, 1, {"'@gone.u8'"}},
        {"waveform size",
         {"--waveform", "@short.u8", "--out", "@frames", "--checksums"},
         {},
         2,
         {"tallix-render: @short.u8: size 1151 is not a multiple of 1152 bytes\n"}},
        {"empty waveform", {"--waveform", "@empty.u8", "--checksums"}, {}, 2, {"size 0 is not a multiple of 1152 bytes"}},
        {"missing song", {"@gone.flac", "--out", "@frames"}, {}, 1, {"tallix-render: cannot read '@gone.flac': "}},
        {"missing song, outputs in new folders",
         {"@gone.flac", "-o", "@new/a/v.mp4", "--out", "@new/b/frames", "--contact-sheet", "@new/c/s.png"},
         {},
         1,
         {"tallix-render: cannot read '@gone.flac': "}},
        {"corrupt song", {"@corrupt.wav", "-o", "@v.mp4"}, {}, 1, {"tallix-render: cannot read '@corrupt.wav': "}},
        {"not audio", {"@notes.ogg", "--checksums"}, {}, 1, {"tallix-render: cannot read '@notes.ogg': "}},
        {"bad size", {"@song.wav", "--size", "0x90", "--out", "@frames"}, {}, 2, {"--size", "Usage: tallix-render"}},
        {"bad size text", {"--size", "wide", "--checksums"}, {}, 2, {"--size", "Usage: tallix-render"}},
        {"unknown video type", {"@song.wav", "-o", "@v.avi"}, {}, 2, {".avi", "Usage: tallix-render"}},
        {"no ffmpeg",
         {"@song.wav", "-o", "@v.mp4", "--contact-sheet", "@s.png"},
         {"PATH=/nonexistent"},
         1,
         {"ffmpeg", "apt-get install ffmpeg"}},
        {"start past the end", {"@song.wav", "--start", "5", "--checksums"}, {}, 2, {"--start"}},
        {"frames into a file", {"@song.wav", "--out", "@song.wav/x"}, {}, 2, {"@song.wav"}},
    };
    const test::TempDir dir;
    writeSong(dir.file("song.wav"));
    // One byte short of a whole waveform of 1152 bytes.
    test::writeBytes(dir.file("short.u8"), std::vector<unsigned char>(1151, 0x80));
    test::writeBytes(dir.file("empty.u8"), {});
    // A believable start of a WAV file, up to the name of its format chunk; from there on 0xEE
    // fills it to 200 bytes, so the chunk's size and contents make no sense.
    std::vector<unsigned char> corrupt = {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    corrupt.resize(200, 0xEE);
    test::writeBytes(dir.file("corrupt.wav"), corrupt);
    const std::string text = "shopping list\n";
    test::writeBytes(dir.file("notes.ogg"), std::vector<unsigned char>(text.begin(), text.end()));
    // Taken once all inputs exist and before the first case: every case has to leave exactly these
    // names, which also rules out new folders such as "new" on the way to an output.
    const std::vector<std::string> inputs = dir.names();

    const auto expand = [&dir](std::string s) {
        // Replaces an "@" wherever it stands, so a quoted '@gone.u8' in a message works like a
        // path in the arguments. The search starts from the front each time, which relies on a
        // directory path without an "@".
        for (std::size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, dir.path() + "/");
        return s;
    };
    for (const ErrorCase& c : cases) {
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(expand(a));
        const test::ToolResult r = test::runTool(args, c.env);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.err;
        for (const std::string& m : c.messages) EXPECT_NE(r.err.find(expand(m)), std::string::npos) << c.name << ": " << r.err;
        // The 15 characters of "tallix-render: " must come first, even where the usage text
        // follows the message.
        EXPECT_EQ(r.err.compare(0, 15, "tallix-render: "), 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(dir.names(), inputs) << c.name << " left something behind";
    }
}

struct VideoCase {
    const char* extension;
    std::vector<std::string> args;
    int width, height;
    bool audio;  // GIF has no sound, and keeps time in hundredths: 40 fps as delays of 3 and 2
    // Cases that leave this out get stereo; only the last two set it.
    int channels = 2;
};

TEST(Cli, VideosHaveTheirFramesFrameRateAndSound) {
    const std::vector<VideoCase> cases = {
        {"mp4", {}, 350, 180, true},
        {"webm", {}, 350, 180, true},
        {"mkv", {"--fps", "25"}, 350, 180, true},
        {"gif", {}, 350, 180, false},
        {"mp4", {"--size", "175x90"}, 176, 90, true},  // odd width padded for 4:2:0
        {"webm", {}, 350, 180, true, 1},
        {"webm", {}, 350, 180, true, 3},  // Opus refuses three channels as they come
    };
    const test::TempDir dir;
    for (const VideoCase& c : cases) {
        const std::string song = dir.file("song.wav");
        // Written anew for each case, as the number of channels changes.
        writeSong(song, c.channels);
        const std::string video = dir.file(std::string("clip.") + c.extension);
        std::vector<std::string> args = {song, "-o", video, "--jobs", "4"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::ToolResult r = test::runTool(args);
        ASSERT_EQ(r.exitCode, 0) << c.extension << ": " << r.err;
        const bool fps25 = c.args.size() == 2 && c.args[0] == "--fps";
        // With -count_frames, ffprobe decodes the streams to fill nb_read_frames. The compact form
        // prints one line for each stream and one for the format, with fields like width=350
        // parted by "|".
        const std::string streams = test::commandOutput("ffprobe -v error -count_frames -show_entries "
                                            "stream=codec_type,width,height,r_frame_rate,nb_read_frames,channels:format=duration -of compact '" +
                                            video + "'");
        const std::string rate = fps25 ? "25/1" : "40/1";
        // At 25 fps half a second is 12.5 frames, and the part frame counts as one: 13. At 40 fps
        // it is exactly 20.
        const std::string frames = fps25 ? "13" : "20";  // ceil(0.5 s x fps)
        std::map<std::string, std::string> v;
        bool audio = false;
        for (const std::string& line : linesOf(streams)) {
            if (line.find("codec_type=audio") != std::string::npos) audio = true;
            // Only the video stream's fields go into the map; the audio line has an nb_read_frames
            // of its own that would overwrite the video's.
            if (line.find("codec_type=video") == std::string::npos) continue;
            std::istringstream fields(line);
            for (std::string field; std::getline(fields, field, '|');) {
                const std::size_t eq = field.find('=');
                if (eq != std::string::npos) v[field.substr(0, eq)] = field.substr(eq + 1);
            }
        }
        // A field that ffprobe did not print reads as an empty string here, so it fails the
        // comparison and prints the streams.
        EXPECT_EQ(v["width"], std::to_string(c.width)) << streams;
        EXPECT_EQ(v["height"], std::to_string(c.height)) << streams;
        // The flag also tells GIF from the rest. Delays of 3 and 2 hundredths average 2.5, which
        // is 40 fps, but no single delay says so; its duration is checked instead.
        if (c.audio) {
            EXPECT_EQ(v["r_frame_rate"], rate) << c.extension << ": " << streams;
        } else {
            const std::size_t at = streams.find("format|duration=");
            ASSERT_NE(at, std::string::npos) << streams;
            // 16 is the length of "format|duration=", so the number starts right behind it.
            EXPECT_NEAR(std::stod(streams.substr(at + 16)), 0.5, 0.02) << streams;
        }
        EXPECT_EQ(v["nb_read_frames"], frames) << c.extension << ": " << streams;
        EXPECT_EQ(audio, c.audio) << c.extension << ": " << streams;
        const std::size_t channels = streams.find("codec_type=audio");
        if (c.audio) {
            // The search starts at the audio line. Mono stays mono, while two and three channels
            // are both expected as stereo.
            EXPECT_NE(streams.find(c.channels == 1 ? "channels=1" : "channels=2", channels), std::string::npos) << streams;
        }
        // The next case may use the same name, and no -y is passed; with the video gone, the song
        // must be all that is left.
        fs::remove(video);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"song.wav"}) << "no temporary files left";
    }
}

TEST(Cli, InterruptedRenderRemovesItsOutputs) {
    // SIGHUP: the terminal closed.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const test::TempDir dir;
        const test::TempDir tmp;
        // No song is named, so the demo is rendered. All three kinds of output are asked for, and
        // the larger picture with two jobs gives the signal time to arrive in the middle of the
        // work.
        const int pid = test::startTool({"--size", "640x360", "--jobs", "2", "-o", dir.file("demo.mp4"), "--out",
                                         dir.file("frames"), "--contact-sheet", dir.file("sheet.png")},
                                        dir.path(), {"TMPDIR=" + tmp.path()});
        // Wait until frames are being written into the hidden frame set.
        ASSERT_TRUE(test::waitUntilRendering(dir));
        kill(pid, signal);
        const test::ToolResult r = test::waitTool(pid, dir.path());
        // 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
        EXPECT_EQ(r.exitCode, 128 + signal) << r.err;
        EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
        EXPECT_EQ(dir.names(), std::vector<std::string>{}) << "signal " << signal;
        EXPECT_EQ(tmp.names(), std::vector<std::string>{}) << "signal " << signal;
    }
}

TEST(Cli, HelpAndVersionThatCannotBeWrittenFail) {
    for (const std::string flag : {"--help", "--version"}) {
        // Writes to /dev/full fail as on a full disk. The order of the redirections matters:
        // standard error goes to the captured output first, then standard output alone to
        // /dev/full. The echo puts the exit status into the text.
        const std::string err = test::commandOutput("'" TALLIX_RENDER_BINARY "' " + flag + " 2>&1 >/dev/full; echo \"exit $?\"");
        EXPECT_NE(err.find("tallix-render: cannot write to standard output: No space left on device"), std::string::npos) << err;
        EXPECT_NE(err.find("exit 1"), std::string::npos) << flag << ": " << err;
    }
}

// More threads than memory allows stacks for: said, cleaned up, exit 1.
TEST(Cli, ThreadsThatCannotStartAreReported) {
#if defined(__SANITIZE_ADDRESS__)
    // The macro is defined in builds with AddressSanitizer, which reserves far more address space
    // than ulimit -v leaves.
    GTEST_SKIP() << "a sanitizer's shadow memory needs more than the limit allows";
#endif
    const test::TempDir dir;
    const test::TempDir tmp;
    // Both limits are in KiB. A thread's default stack follows ulimit -s, so 300 threads of 8192
    // KiB want 2457600 KiB of address space, more than the 2000000 allowed. They are set inside
    // sh, so the test itself keeps its own limits.
    const std::string command = "TMPDIR='" + tmp.path() + "' sh -c \"ulimit -s 8192; ulimit -v 2000000; exec '" TALLIX_RENDER_BINARY
                                "' --jobs 300 --size 64x64 -o '" + dir.file("j.mp4") + "' --quiet\" 2>&1; echo \"exit $?\"";
    const std::string err = test::commandOutput(command);
    EXPECT_NE(err.find("tallix-render: cannot start 300 threads"), std::string::npos) << err;
    EXPECT_NE(err.find("exit 1"), std::string::npos) << err;
    // The threads fail after the outputs were named, so neither the video nor a temporary file may
    // remain.
    EXPECT_EQ(dir.names(), std::vector<std::string>{});
    EXPECT_EQ(tmp.names(), std::vector<std::string>{});
}

// Finishing a long video can take ffmpeg a while; Ctrl-C then stops it
// rather than waiting. The ffmpeg here takes every frame, then lingers.
TEST(Cli, InterruptWhileFfmpegFinishesStopsAtOnce) {
    const test::TempDir dir;
    fs::create_directory(dir.file("bin"));
    // Kept outside "out", so that the last check there sees only what the tool left.
    const std::string marker = dir.file("input-ended");
    {
        // The inner scope closes the script before it is run; Linux refuses to execute a file that
        // is still open for writing.
        std::ofstream script(dir.file("bin/ffmpeg"));
        // cat returns when the tool closes its end of the pipe, so the marker means that every
        // frame was handed over. The exec makes sleep take over the shell's process, and a signal
        // sent to it ends the sleep itself.
        script << "#!/bin/sh\ncat >/dev/null\ntouch '" << marker << "'\nexec sleep 120\n";
    }
    fs::permissions(dir.file("bin/ffmpeg"), fs::perms::owner_all);
    // The folder comes first, so this ffmpeg is found before an installed one, while cat, touch
    // and sleep still come from the usual PATH.
    const std::string path = "PATH=" + dir.file("bin") + ":" + std::getenv("PATH");
    fs::create_directory(dir.file("out"));
    const int pid = test::startTool({"--waveform", kGolden + "max-3.u8", "-o", dir.file("out/clip.gif")}, dir.path(), {path});
    const auto start = std::chrono::steady_clock::now();
    // Polls for up to 60 seconds; a signal sent before the marker exists would test an interrupted
    // render, not the wait for ffmpeg.
    while (!fs::exists(marker) && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(marker)) << "ffmpeg never saw the end of its frames";
    const auto asked = std::chrono::steady_clock::now();
    kill(pid, SIGINT);
    const test::ToolResult r = test::waitTool(pid, dir.path());
    // The script sleeps for 120 seconds, so a tool that waited for it would go well past this
    // limit of 60.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(60)) << "waited for ffmpeg";
    EXPECT_EQ(r.exitCode, 128 + SIGINT) << r.err;
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
    EXPECT_EQ(test::TempDir::namesIn(dir.file("out")), std::vector<std::string>{}) << "the unfinished video is gone";
}

}  // namespace
}  // namespace tallix
