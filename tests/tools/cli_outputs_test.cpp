// Where the built tallix-render writes: never over its input, into devices,
// FIFOs and symlinks' targets in place, standard input and output as "-",
// quietly into a closed pipe, and what a killed run left behind cleared.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

const std::string kGolden = TALLIX_TEST_DATA "/golden/";
const std::vector<unsigned char> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Half a second of stereo tones at 44.1 kHz: 20 frames at 40 fps.
void writeSong(const std::string& path) {
    std::vector<short> samples;
    for (int i = 0; i < 44100 / 2; ++i) {
        for (int c = 0; c < 2; ++c) samples.push_back(static_cast<short>(std::lround(9000.0 * std::sin(i * (0.07 + 0.1 * c)))));
    }
    test::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, samples);
}

bool startsWith(const std::vector<unsigned char>& bytes, const std::vector<unsigned char>& prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool startsWith(const std::string& text, const std::vector<unsigned char>& prefix) {
    return startsWith(std::vector<unsigned char>(text.begin(), text.end()), prefix);
}

struct SameFileCase {
    const char* name;
    std::vector<std::string> args;  // "@" starts a path in the test's directory
    std::vector<std::string> named;  // in the message, "@" as in args
};

TEST(CliOutputs, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
    const std::vector<SameFileCase> cases = {
        {"sheet over the song", {"@in.wav", "--contact-sheet", "@in.wav"}, {"--contact-sheet @in.wav", "the song @in.wav"}},
        {"video over a WAV named .mp4", {"@song.mp4", "-o", "@song.mp4"}, {"-o @song.mp4", "the song @song.mp4"}},
        {"sheet over the waveform", {"--waveform", "@wf.u8", "--contact-sheet", "@wf.u8"}, {"--contact-sheet @wf.u8", "@wf.u8"}},
        {"through a symlink", {"@in.wav", "--contact-sheet", "@link.png"}, {"--contact-sheet @link.png", "the song @in.wav"}},
        {"through a hard link", {"@in.wav", "-o", "@hard.mkv", "--quiet"}, {"-o @hard.mkv", "the song @in.wav"}},
        {"frames over the song", {"@frames/frame-0001.png", "--out", "@frames"}, {"--out @frames", "@frames/frame-0001.png"}},
        {"the song as the forgotten sheet name", {"--contact-sheet", "@in.wav"}, {"--contact-sheet @in.wav", ".png"}},
        {"standard input's file", {"-", "--contact-sheet", "@in.wav"}, {"--contact-sheet @in.wav", "standard input"}},
    };
    const test::TempDir dir;
    writeSong(dir.file("in.wav"));
    writeSong(dir.file("song.mp4"));
    fs::create_directory(dir.file("frames"));
    writeSong(dir.file("frames/frame-0001.png"));
    test::writeBytes(dir.file("wf.u8"), test::readBytes(kGolden + "max-3.u8"));
    fs::create_symlink("in.wav", dir.file("link.png"));
    fs::create_hard_link(dir.file("in.wav"), dir.file("hard.mkv"));
    const std::vector<std::string> names = dir.names();
    const std::vector<unsigned char> song = test::readBytes(dir.file("in.wav"));

    const auto expand = [&dir](std::string s) {
        for (std::size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, dir.path() + "/");
        return s;
    };
    for (const SameFileCase& c : cases) {
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(expand(a));
        test::ToolStreams streams;
        streams.input = dir.file("in.wav");
        const test::ToolResult r = test::runTool(args, {}, streams);
        EXPECT_EQ(r.exitCode, 2) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.compare(0, 15, "tallix-render: "), 0) << c.name << ": " << r.err;
        for (const std::string& n : c.named) EXPECT_NE(r.err.find(expand(n)), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(dir.names(), names) << c.name;
        EXPECT_TRUE(test::readBytes(dir.file("in.wav")) == song) << c.name;
        EXPECT_TRUE(test::readBytes(dir.file("song.mp4")) == song) << c.name;
        EXPECT_TRUE(test::readBytes(dir.file("frames/frame-0001.png")) == song) << c.name;
        EXPECT_TRUE(fs::is_symlink(dir.file("link.png"))) << c.name;
    }
}

TEST(CliOutputs, DevicesFifosAndSymlinksAreWrittenInPlace) {
    const test::TempDir dir;
    const std::vector<std::string> small = {"--waveform", kGolden + "max-3.u8", "--size", "16x8", "--quiet"};
    const auto run = [&small](std::vector<std::string> args) {
        args.insert(args.end(), small.begin(), small.end());
        return test::runTool(args);
    };

    // A FIFO, held open at both ends here so that neither side waits.
    ASSERT_EQ(mkfifo(dir.file("fifo.png").c_str(), 0644), 0);
    const int fifo = open(dir.file("fifo.png").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    test::ToolResult r = run({"--contact-sheet", dir.file("fifo.png")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<unsigned char> got(1 << 16);
    const ssize_t n = read(fifo, got.data(), got.size());
    close(fifo);
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_TRUE(startsWith(got, kPngSignature)) << n << " bytes";
    EXPECT_TRUE(fs::is_fifo(dir.file("fifo.png")));

    // A character device: the machine's null device, made afresh here.
    if (geteuid() == 0 && mknod(dir.file("null.png").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        r = run({"--contact-sheet", dir.file("null.png")});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(fs::is_character_file(dir.file("null.png")));
    }

    // A device that is full fails as a write, and stays a device.
    r = run({"--contact-sheet", "/dev/full"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("cannot write '/dev/full'"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_character_file("/dev/full"));

    // Standard output, by name and as "-".
    for (const std::string name : {"/dev/stdout", "-"}) {
        r = run({"--contact-sheet", name});
        EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
        EXPECT_TRUE(startsWith(r.out, kPngSignature)) << name;
    }

    // A symlink: what it points at is written, and the link stays.
    fs::create_directory(dir.file("real"));
    fs::create_symlink("real/sheet.png", dir.file("link.png"));
    fs::create_symlink("link.png", dir.file("link2.png"));
    r = run({"--contact-sheet", dir.file("link2.png")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir.file("link.png")) && fs::is_symlink(dir.file("link2.png")));
    EXPECT_TRUE(startsWith(test::readBytes(dir.file("real/sheet.png")), kPngSignature));
    EXPECT_EQ(test::TempDir::namesIn(dir.file("real")), std::vector<std::string>{"sheet.png"});
}

TEST(CliOutputs, StandardInputAndOutputAsDash) {
    const test::TempDir dir;
    writeSong(dir.file("song.wav"));
    test::ToolStreams streams;
    streams.input = dir.file("song.wav");
    const test::ToolResult fromFile = test::runTool({dir.file("song.wav"), "--checksums"});
    const test::ToolResult fromInput = test::runTool({"-", "--checksums"}, {"TMPDIR=" + dir.path()}, streams);
    ASSERT_EQ(fromInput.exitCode, 0) << fromInput.err;
    EXPECT_EQ(fromInput.out, fromFile.out);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"song.wav"}) << "the copy of standard input is gone";

    const test::ToolResult video = test::runTool({"-", "-o", "-", "--quiet"}, {"TMPDIR=" + dir.path()}, streams);
    ASSERT_EQ(video.exitCode, 0) << video.err;
    EXPECT_TRUE(startsWith(video.out, {0x1A, 0x45, 0xDF, 0xA3})) << "Matroska";
    test::writeBytes(dir.file("out.mkv"), std::vector<unsigned char>(video.out.begin(), video.out.end()));
    const std::string command = "ffprobe -v error -count_frames -show_entries stream=codec_type,nb_read_frames -of csv '" +
                                dir.file("out.mkv") + "'";
    std::string probe;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) probe += buffer;
        pclose(pipe);
    }
    EXPECT_NE(probe.find("stream,video,20"), std::string::npos) << probe;
    EXPECT_NE(probe.find("stream,audio"), std::string::npos) << probe;

    const test::ToolResult both = test::runTool({"-o", "-", "--checksums"}, {}, streams);
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_NE(both.err.find("standard output"), std::string::npos) << both.err;
}

TEST(CliOutputs, AClosedPipeOnStandardOutputEndsTheRunQuietly) {
    const test::TempDir dir;
    test::ToolStreams closed;
    closed.closedOutput = true;
    const std::vector<std::vector<std::string>> cases = {
        {"--checksums"},
        {"--waveform", kGolden + "max-3.u8", "--checksums"},
        {"--waveform", kGolden + "max-3.u8", "--contact-sheet", "-"},
        {"--waveform", kGolden + "max-3.u8", "--checksums", "--out", dir.file("frames")},
    };
    for (const auto& args : cases) {
        const test::ToolResult r = test::runTool(args, {}, closed);
        EXPECT_EQ(r.exitCode, 128 + SIGPIPE) << testing::PrintToString(args) << ": " << r.err;
        EXPECT_EQ(r.err, "") << testing::PrintToString(args);
        EXPECT_EQ(dir.names(), std::vector<std::string>{}) << "unfinished frames removed";
    }
}

TEST(CliOutputs, ALaterRunClearsWhatAKilledRunLeftBeside) {
    const test::TempDir dir;
    const std::string tmp = dir.file("tmp");
    fs::create_directory(tmp);
    const std::vector<std::string> env = {"TMPDIR=" + tmp};
    const std::vector<std::string> args = {"--size", "640x360", "--jobs", "2", "-o", dir.file("demo.mp4"), "--out",
                                           dir.file("frames")};
    const int pid = test::startTool(args, dir.path(), env);
    bool rendering = false;
    for (int i = 0; i < 6000 && !rendering; ++i) {
        for (const std::string& name : dir.names()) {
            if (name.compare(0, 12, ".frames.tmp-") == 0 && !fs::is_empty(dir.file(name))) rendering = true;
        }
        if (!rendering) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(rendering);
    kill(pid, SIGKILL);
    test::waitTool(pid, dir.path());
    const std::string id = std::to_string(pid);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{".demo.mp4.tmp-" + id + "-0", ".frames.tmp-" + id + "-0", "tmp"}));
    ASSERT_EQ(test::TempDir::namesIn(tmp).size(), 1u);
    EXPECT_EQ(test::TempDir::namesIn(tmp)[0].compare(0, 15 + id.size(), "tallix-render-" + id + "-"), 0);

    // A temporary of a process that still runs (this one) stays.
    const std::string alive = ".demo.mp4.tmp-" + std::to_string(getpid()) + "-0";
    test::writeBytes(dir.file(alive), {1});
    const test::ToolResult r = test::runTool({"--frames", "2", "-o", dir.file("demo.mp4"), "--out", dir.file("frames")}, env);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{alive, "demo.mp4", "frames", "tmp"}));
    EXPECT_EQ(test::TempDir::namesIn(tmp), std::vector<std::string>{});
}

}  // namespace
}  // namespace tallix
