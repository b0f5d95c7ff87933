// Where the built tallix-render writes: never over its input, into devices,
// FIFOs and symlinks' targets in place, standard input and output as "-",
// quietly into a closed pipe, and what a killed run left behind cleared.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

// POSIX leaves this declaration to the program. It hands the test's own environment to the tool
// spawned on a terminal below.
extern char** environ;

namespace tallix {
namespace {

namespace fs = std::filesystem;

const std::string kGolden = TALLIX_TEST_DATA "/golden/";
const std::vector<unsigned char> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Half a second of stereo tones at 44.1 kHz: 20 frames at 40 fps.
void writeSong(const std::string& path) {
    // The left channel advances 0.07 radians a sample and the right 0.17, so the two sides differ.
    // A peak of 9000 stays well inside a short.
    std::vector<short> samples;
    for (int i = 0; i < 44100 / 2; ++i) {
        for (int c = 0; c < 2; ++c) samples.push_back(static_cast<short>(std::lround(9000.0 * std::sin(i * (0.07 + 0.1 * c)))));
    }
    test::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, samples);
}

bool startsWith(const std::vector<unsigned char>& bytes, const std::vector<unsigned char>& prefix) {
    // The length is checked first, as std::equal reads as many bytes as the prefix has and would
    // run past the end of shorter data.
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Where char is signed, 0x89 in a string is negative and would not equal the unsigned 0x89 of a
// prefix; copying into unsigned bytes first makes the two comparable.
bool startsWith(const std::string& text, const std::vector<unsigned char>& prefix) {
    return startsWith(std::vector<unsigned char>(text.begin(), text.end()), prefix);
}

// One command line that must be refused, with the pieces of text its error message has to contain.
// Both refusal tests below run tables of these.
struct SameFileCase {
    const char* name;
    std::vector<std::string> args;  // "@" starts a path in the test's directory
    std::vector<std::string> named;  // in the message, "@" as in args
};

// Each case must end with exit code 2, name both sides of the clash and leave the folder as it
// was. The cases share one set of files, so a case that did write something could also make later
// ones fail.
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
    // The song is stored under names that an output would have, so that the input and the output
    // can be one path.
    writeSong(dir.file("in.wav"));
    writeSong(dir.file("song.mp4"));
    fs::create_directory(dir.file("frames"));
    writeSong(dir.file("frames/frame-0001.png"));
    test::writeBytes(dir.file("wf.u8"), test::readBytes(kGolden + "max-3.u8"));
    // Neither link shares a name with in.wav, so comparing path strings would miss both; the clash
    // only shows when the files themselves are compared. The symlink's target is relative to the
    // folder that the link is in.
    fs::create_symlink("in.wav", dir.file("link.png"));
    fs::create_hard_link(dir.file("in.wav"), dir.file("hard.mkv"));
    // Taken once all the files are in place, as the state that every refused run must leave
    // behind.
    const std::vector<std::string> names = dir.names();
    const std::vector<unsigned char> song = test::readBytes(dir.file("in.wav"));

    const auto expand = [&dir](std::string s) {
        // The search starts from the front again after each replacement, so the loop ends only
        // because the folder's path holds no "@" of its own.
        for (std::size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, dir.path() + "/");
        return s;
    };
    for (const SameFileCase& c : cases) {
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(expand(a));
        test::ToolStreams streams;
        // Every case gets the song as standard input, though only the one with "-" names it. There
        // the tool has no path for its input and must still notice that the sheet would overwrite
        // it.
        streams.input = dir.file("in.wav");
        const test::ToolResult r = test::runTool(args, {}, streams);
        EXPECT_EQ(r.exitCode, 2) << c.name << ": " << r.err;
        // The prefix is 15 characters long, so a result of 0 means that the message begins with it
        // and nothing was printed before.
        EXPECT_EQ(r.err.compare(0, 15, "tallix-render: "), 0) << c.name << ": " << r.err;
        for (const std::string& n : c.named) EXPECT_NE(r.err.find(expand(n)), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(dir.names(), names) << c.name;
        // The names alone would not show a file rewritten in place, so the contents are compared
        // as well.
        EXPECT_TRUE(test::readBytes(dir.file("in.wav")) == song) << c.name;
        EXPECT_TRUE(test::readBytes(dir.file("song.mp4")) == song) << c.name;
        EXPECT_TRUE(test::readBytes(dir.file("frames/frame-0001.png")) == song) << c.name;
        // A link replaced by a regular file would keep its name in the listing, so its type is
        // checked too.
        EXPECT_TRUE(fs::is_symlink(dir.file("link.png"))) << c.name;
    }
}

TEST(CliOutputs, OutputsThatCannotBeWrittenOrAreEachOtherAreRefusedBeforeTheFirstFrame) {
    const std::vector<SameFileCase> cases = {
        {"video onto a folder", {"-o", "@adir.mp4"}, {"-o @adir.mp4 is a folder"}},
        {"sheet onto a folder", {"--contact-sheet", "@adir.png"}, {"--contact-sheet @adir.png is a folder"}},
        {"frames onto a file", {"--out", "@plain.txt"}, {"--out @plain.txt exists and is not a folder"}},
        {"frames under a file", {"--out", "@plain.txt/frames"}, {"@plain.txt"}},
        {"sheet among the frames", {"--out", "@fr", "--contact-sheet", "@fr/frame-0001.png"},
         {"--contact-sheet @fr/frame-0001.png is one of the frames of --out @fr"}},
        {"sheet among the frames of a new folder", {"--out", "@new/", "--contact-sheet", "@new/frame-0002.png"},
         {"--contact-sheet @new/frame-0002.png is one of the frames of --out @new/"}},
        {"sheet a link to the video", {"-o", "@out.mp4", "--contact-sheet", "@sheetlink"},
         {"-o @out.mp4 and --contact-sheet @sheetlink are the same file"}},
        {"video and frames by one name", {"-o", "@same.mp4", "--out", "@same.mp4"}, {"-o @same.mp4 and --out @same.mp4"}},
        {"a rate FLAC cannot carry", {"@fast.wav", "-o", "@fast.mkv"}, {"-o @fast.mkv", "768000 Hz"}},
    };
    const test::TempDir dir;
    fs::create_directory(dir.file("adir.mp4"));
    fs::create_directory(dir.file("adir.png"));
    // This folder exists while "new" does not: a sheet among the frames has to be noticed both in
    // a folder that is there and in one that the run would still have to create.
    fs::create_directory(dir.file("fr"));
    test::writeBytes(dir.file("plain.txt"), {'x'});
    // Nothing is at out.mp4 yet, so the link dangles. The clash between video and sheet must be
    // found from where the link leads, as there is no file to compare.
    fs::create_symlink("out.mp4", dir.file("sheetlink"));
    // 7680 stereo frames at 768000 Hz are 10 ms of silence; only the rate matters here.
    std::vector<short> samples(2 * 7680);
    test::writeSound(dir.file("fast.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 768000, 2, samples);
    const std::vector<std::string> names = dir.names();
    const auto expand = [&dir](std::string s) {
        for (std::size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, dir.path() + "/");
        return s;
    };
    for (const SameFileCase& c : cases) {
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(expand(a));
        // A case that starts with an option has no input of its own and gets a stored waveform.
        // One that starts with "@" names its song there. The test looks at the unexpanded
        // argument, since expansion removes the "@".
        if (c.args[0][0] != '@') args.insert(args.end(), {"--waveform", kGolden + "max-3.u8"});
        const test::ToolResult r = test::runTool(args);
        EXPECT_EQ(r.exitCode, 2) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.compare(0, 15, "tallix-render: "), 0) << c.name << ": " << r.err;
        for (const std::string& n : c.named) EXPECT_NE(r.err.find(expand(n)), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(dir.names(), names) << c.name;
        // The listing covers the top level only, so a frame written inside this folder would not
        // appear in it.
        EXPECT_TRUE(fs::is_empty(dir.file("fr"))) << c.name;
    }
}

// A mount namespace of the test's own, for a file system mounted just for
// it: as root directly (a chroot may not make user namespaces), otherwise
// as root of a user namespace.
std::string privateMounts() { return geteuid() == 0 ? "unshare -m" : "unshare -rm"; }

// A folder that cannot be written (a read-only file system, mounted in a
// namespace of the test's own, as permissions do not stop root).
TEST(CliOutputs, AReadOnlyFolderIsRefusedBeforeTheFirstFrame) {
    const test::TempDir dir;
    fs::create_directory(dir.file("ro"));
    // The path sits in single quotes inside the double quotes of sh -c, so it must contain neither
    // kind of quote.
    const std::string mount = "mount -t tmpfs -o ro none '" + dir.file("ro") + "'";
    // A trial of the mount alone. The mount disappears with the namespace when that shell ends, so
    // there is nothing to undo, and a machine that does not allow it skips the test instead of
    // failing it.
    if (std::system((privateMounts() + " sh -c \"" + mount + "\" 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "cannot mount a read-only file system here";
    }
    for (const std::vector<std::string>& output : {std::vector<std::string>{"--out", dir.file("ro")},
                                                  std::vector<std::string>{"--out", dir.file("ro/frames")},
                                                  std::vector<std::string>{"-o", dir.file("ro/clip.mp4")},
                                                  std::vector<std::string>{"--contact-sheet", dir.file("ro/sheet.png")}}) {
        // The trial's mount is gone by now, so every command mounts again in a namespace of its
        // own. With exec the tool takes the shell's place, and its exit code is the one that comes
        // out.
        std::string command = privateMounts() + " sh -c \"" + mount + " && exec '" TALLIX_RENDER_BINARY "' --quiet";
        for (const std::string& a : output) command += " '" + a + "'";
        command += "\" 2>&1";
        // The outer shell appends the exit code to the output, so that one string carries both the
        // message and the status.
        const std::string err = test::commandOutput(command + "; echo \"exit $?\"");
        EXPECT_NE(err.find("Read-only file system"), std::string::npos) << err;
        EXPECT_NE(err.find("exit 2"), std::string::npos) << err;
        // The refusal must read as an error about the folder, not as a run that somebody stopped.
        EXPECT_EQ(err.find("interrupted"), std::string::npos) << err;
    }
}

TEST(CliOutputs, AFullDiskNamesTheFileAndTheReason) {
    const test::TempDir dir;
    fs::create_directory(dir.file("small"));
    // 64 KiB fill up before the 40 frames are done, so unlike the refusals above this failure
    // comes in the middle of a run.
    const std::string mount = "mount -t tmpfs -o size=64k none '" + dir.file("small") + "'";
    if (std::system((privateMounts() + " sh -c \"" + mount + "\" 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    const std::string command = privateMounts() + " sh -c \"" + mount + " && exec '" TALLIX_RENDER_BINARY "' --quiet --frames 40 --out '" +
                                dir.file("small/frames") + "'\" 2>&1; echo \"exit $?\"";
    const std::string err = test::commandOutput(command);
    // Which frame hits the limit is not fixed, so the message is checked in two pieces, on either
    // side of the last digits of the number.
    EXPECT_NE(err.find("tallix-render: cannot write '" + dir.file("small/frames/frame-00")), std::string::npos) << err;
    EXPECT_NE(err.find(".png': No space left on device"), std::string::npos) << err;
    // A run that fails while writing exits with 1; the ones refused before they start exit with 2.
    EXPECT_NE(err.find("exit 1"), std::string::npos) << err;
}

TEST(CliOutputs, AReplacedFileKeepsItsModeAndOwner) {
    const test::TempDir dir;
    const std::string sheet = dir.file("sheet.png");
    test::writeBytes(sheet, {'o', 'l', 'd'});
    // Set explicitly, because the mode of a newly created file depends on the umask of whoever
    // runs the tests.
    ASSERT_EQ(chmod(sheet.c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
        // Giving a file away takes root, so owner and group are only checked then. The two numbers
        // differ, so a mix-up of user and group would show.
        ASSERT_EQ(chown(sheet.c_str(), 4321, 4322), 0);
    }
    const test::ToolResult r = test::runTool({"--waveform", kGolden + "max-3.u8", "--size", "8x8", "--contact-sheet", sheet, "-y"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    struct stat status {};
    ASSERT_EQ(stat(sheet.c_str(), &status), 0);
    // The new content proves that the file was really replaced; otherwise an untouched file would
    // pass the mode check below.
    EXPECT_TRUE(startsWith(test::readBytes(sheet), kPngSignature));
    // The mask drops the file type and keeps the permissions together with the set-id and sticky
    // bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(status.st_uid, 4321u);
        EXPECT_EQ(status.st_gid, 4322u);
    }
}

TEST(CliOutputs, DevicesFifosAndSymlinksAreWrittenInPlace) {
    const test::TempDir dir;
    // The small picture matters for the FIFO below: nobody reads from it until the tool has ended,
    // so a sheet larger than the pipe's buffer would block the run for good.
    const std::vector<std::string> small = {"--waveform", kGolden + "max-3.u8", "--size", "16x8", "--quiet"};
    const auto run = [&small](std::vector<std::string> args) {
        args.insert(args.end(), small.begin(), small.end());
        return test::runTool(args);
    };

    // A FIFO, held open at both ends here so that neither side waits.
    ASSERT_EQ(mkfifo(dir.file("fifo.png").c_str(), 0644), 0);
    // Since this descriptor is also a writer, a read would never see the end of the data. With
    // O_NONBLOCK, a tool that wrote nothing makes the read fail at once instead of hanging the
    // test.
    const int fifo = open(dir.file("fifo.png").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    test::ToolResult r = run({"--contact-sheet", dir.file("fifo.png")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<unsigned char> got(1 << 16);
    const ssize_t n = read(fifo, got.data(), got.size());
    close(fifo);
    // A failed read returns -1, which would turn into a huge size if converted directly. It
    // becomes an empty buffer, and the signature check then fails with the count in its message.
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_TRUE(startsWith(got, kPngSignature)) << n << " bytes";
    // Making a temporary and renaming it over the output would leave a regular file here, so the
    // type shows whether the write went to the FIFO itself.
    EXPECT_TRUE(fs::is_fifo(dir.file("fifo.png")));

    // Character devices, made afresh here so that a fault cannot touch the
    // machine's own: the null device, and the full one, which fails a write.
    if (geteuid() == 0 && mknod(dir.file("null.png").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
        mknod(dir.file("full.png").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
        r = run({"--contact-sheet", dir.file("null.png")});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(fs::is_character_file(dir.file("null.png")));
        r = run({"--contact-sheet", dir.file("full.png")});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("cannot write '" + dir.file("full.png") + "'"), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_character_file(dir.file("full.png")));
    }

    // Standard output, by name (what /dev/stdout links to) and as "-".
    for (const std::string name : {"/proc/self/fd/1", "-"}) {
        // "self" is resolved by the process that opens the path, so inside the tool this name
        // means the tool's own standard output, which ends up in r.out.
        r = run({"--contact-sheet", name});
        EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
        EXPECT_TRUE(startsWith(r.out, kPngSignature)) << name;
    }

    // A symlink: what it points at is written, and the link stays.
    fs::create_directory(dir.file("real"));
    fs::create_symlink("real/sheet.png", dir.file("link.png"));
    // Two links in a row lead to a file that does not exist yet. Following only the first would
    // replace link.png, and the checks below would find it no longer a link.
    fs::create_symlink("link.png", dir.file("link2.png"));
    r = run({"--contact-sheet", dir.file("link2.png")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir.file("link.png")) && fs::is_symlink(dir.file("link2.png")));
    EXPECT_TRUE(startsWith(test::readBytes(dir.file("real/sheet.png")), kPngSignature));
    // The folder was empty before, so this also shows that no temporary stays beside the finished
    // sheet.
    EXPECT_EQ(test::TempDir::namesIn(dir.file("real")), std::vector<std::string>{"sheet.png"});
}

TEST(CliOutputs, StandardInputAndOutputAsDash) {
    const test::TempDir dir;
    writeSong(dir.file("song.wav"));
    test::ToolStreams streams;
    streams.input = dir.file("song.wav");
    const test::ToolResult fromFile = test::runTool({dir.file("song.wav"), "--checksums"});
    // TMPDIR points at the test's folder, so a copy of standard input that is not removed would
    // show up in the listing below.
    const test::ToolResult fromInput = test::runTool({"-", "--checksums"}, {"TMPDIR=" + dir.path()}, streams);
    ASSERT_EQ(fromInput.exitCode, 0) << fromInput.err;
    EXPECT_EQ(fromInput.out, fromFile.out);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"song.wav"}) << "the copy of standard input is gone";

    const test::ToolResult video = test::runTool({"-", "-o", "-", "--quiet"}, {"TMPDIR=" + dir.path()}, streams);
    ASSERT_EQ(video.exitCode, 0) << video.err;
    // These four bytes open an EBML file, the format underneath Matroska. An output named "-" has
    // no extension that could choose the container.
    EXPECT_TRUE(startsWith(video.out, {0x1A, 0x45, 0xDF, 0xA3})) << "Matroska";
    test::writeBytes(dir.file("out.mkv"), std::vector<unsigned char>(video.out.begin(), video.out.end()));
    // With -count_frames ffprobe decodes the streams and counts what it finds, so the number does
    // not rest on what the header claims. The half second of song must give 20 video frames.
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

    // The video and the checksums both want standard output, where they would be mixed together,
    // so the run is refused.
    const test::ToolResult both = test::runTool({"-o", "-", "--checksums"}, {}, streams);
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_NE(both.err.find("standard output"), std::string::npos) << both.err;

    // Ctrl-C while a pipe stays silent: the copy of what came goes too.
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
    // Opening for both reading and writing keeps this open from waiting for a reader. While the
    // descriptor stays open, the tool never sees the end of its input.
    const int writer = open(dir.file("pipe").c_str(), O_RDWR);
    ASSERT_EQ(write(writer, "RIFF", 4), 4);
    fs::create_directory(dir.file("tmp"));
    const int pid = test::startTool({"-", "--checksums"}, dir.path(), {"TMPDIR=" + dir.file("tmp")}, dir.file("pipe"));
    ASSERT_TRUE(test::waitUntilHoldingFileIn(pid, dir.file("tmp")));
    // Holding the temporary open does not mean that the four bytes have been read; the pause gives
    // the tool time to take them and wait for more.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, SIGINT);
    const test::ToolResult interrupted = test::waitTool(pid, dir.path());
    // Closed only after the tool has ended, so that it was the signal and not the end of the input
    // that stopped it.
    close(writer);
    // 128 plus the signal's number is how shells report a program ended by a signal, here 128 + 2
    // = 130.
    EXPECT_EQ(interrupted.exitCode, 128 + SIGINT) << interrupted.err;
    EXPECT_NE(interrupted.err.find("interrupted"), std::string::npos) << interrupted.err;
    EXPECT_EQ(test::TempDir::namesIn(dir.file("tmp")), std::vector<std::string>{});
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
        // The status that a shell gives for a program ended by SIGPIPE, 128 + 13 = 141 on Linux.
        EXPECT_EQ(r.exitCode, 128 + SIGPIPE) << testing::PrintToString(args) << ": " << r.err;
        EXPECT_EQ(r.err, "") << testing::PrintToString(args);
        // This covers the folder as well: in the last case the run would have made "frames", and
        // neither it nor a temporary may remain.
        EXPECT_EQ(dir.names(), std::vector<std::string>{}) << "unfinished frames removed";
    }
}

TEST(CliOutputs, ALaterRunClearsWhatAKilledRunLeftBesideButNotWhatALiveOneHoldsLocked) {
    const test::TempDir dir;
    const std::string tmp = dir.file("tmp");
    fs::create_directory(tmp);
    const std::vector<std::string> env = {"TMPDIR=" + tmp};
    const std::vector<std::string> args = {"--size", "640x360", "--jobs", "2", "-o", dir.file("demo.mp4"), "--out",
                                           dir.file("frames")};
    const int pid = test::startTool(args, dir.path(), env);
    ASSERT_TRUE(test::waitUntilRendering(dir));
    // SIGKILL cannot be caught, so the tool gets no chance to remove its temporaries; that is what
    // leaves something for the later run to clear.
    kill(pid, SIGKILL);
    test::waitTool(pid, dir.path());
    // Its ffmpeg, left without a parent, finishes the file on its own (and
    // reopens it to move the index to the front): wait for that to end.
    const auto ffmpegRuns = [&dir] {
        for (const auto& process : fs::directory_iterator("/proc")) {
            // A process may end while it is read: its file then fails to read.
            std::string text;
            try {
                std::ifstream cmdline(process.path() / "cmdline");
                text.assign(std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>());
            } catch (const std::exception&) {
                continue;
            }
            // The arguments in cmdline are separated by null bytes, which std::string searches
            // across. The full path of the temporary, inside this test's own folder, keeps ffmpeg
            // processes of other runs from matching.
            if (text.find(dir.file(".tallix-render-0")) != std::string::npos) return true;
        }
        return false;
    };
    // Waits for 10 seconds at most. If ffmpeg is still running then, the test goes on and the
    // checks below decide.
    for (int i = 0; i < 1000 && ffmpegRuns(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Number 0 is the video, as ffmpeg's command line shows, and number 1 belongs to the frames.
    // Neither final name exists, because the run never got as far as putting its outputs in place.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{".tallix-render-0", ".tallix-render-1", "tmp"}));
    EXPECT_EQ(test::TempDir::namesIn(tmp), std::vector<std::string>{}) << "the sound goes to ffmpeg through a pipe";
    test::writeBytes(tmp + "/.tallix-render-0", {1});  // what a killed run left in TMPDIR

    // Temporaries that a live run holds locked stay, whatever their names
    // say of its process: one in another pid namespace, or on another host
    // sharing the folder, looks no different. This process stands in for it.
    const std::vector<std::string> held = {dir.file(".tallix-render-7"), tmp + "/.tallix-render-7.wav"};
    std::vector<int> locks;
    for (const std::string& path : held) {
        // Without O_CLOEXEC the tool would inherit these descriptors and with them a share in the
        // locks, as a flock belongs to the open file and not to the process.
        locks.push_back(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_EQ(flock(locks.back(), LOCK_EX), 0);
    }
    // Nor are names that only begin like a temporary's touched.
    for (const char* name : {".tallix-render-1.0.tar.gz", ".tallix-render-notes"}) test::writeBytes(dir.file(name), {1});
    // The sheet on standard output is made in TMPDIR first.
    const test::ToolResult r = test::runTool(
        {"--frames", "2", "-o", dir.file("demo.mp4"), "--out", dir.file("frames"), "--contact-sheet", "-"}, env);
    // Closing releases the locks, so it has to wait until the run is over; earlier, the tool would
    // find the files free to clear.
    for (const int fd : locks) close(fd);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The killed run's 0 and 1 are gone and the finished outputs are there, while the locked 7 and
    // the two lookalike names remain.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{".tallix-render-1.0.tar.gz", ".tallix-render-7", ".tallix-render-notes",
                                                     "demo.mp4", "frames", "tmp"}));
    // The unlocked leftover has been cleared, and the temporary for the sheet on standard output
    // has not stayed either.
    EXPECT_EQ(test::TempDir::namesIn(tmp), std::vector<std::string>{".tallix-render-7.wav"});
}

// A name as long as the file system allows: the temporaries beside it are short.
TEST(CliOutputs, OutputsMayHaveNamesOfTheLongestLength) {
    const test::TempDir dir;
    // 251 letters and the four characters of ".png" make 255, the usual limit for one name. A
    // temporary named by adding something to the output's name would be too long to create.
    const std::string sheet = std::string(251, 's') + ".png";
    const std::string video = std::string(251, 'v') + ".gif";
    const std::string frames = std::string(255, 'f');
    const test::ToolResult r = test::runTool({"--waveform", kGolden + "max-3.u8", "--size", "8x8", "--contact-sheet",
                                              dir.file(sheet), "-o", dir.file(video), "--out", dir.file(frames)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{frames, sheet, video}));
}

// A folder of 60 frames of an earlier run, a frame numbered with five
// digits, and a file of the user's own.
void writeOldFrames(const std::string& folder) {
    fs::create_directories(folder);
    // The padding makes four digits for numbers from 1 to 99: 7 becomes 0007 and 42 becomes 0042.
    // The contents are three bytes long, by which the test below recognises an old frame.
    for (int n = 1; n <= 60; ++n) test::writeBytes(folder + "/frame-" + std::string(n < 10 ? "000" : "00") + std::to_string(n) + ".png", {'o', 'l', 'd'});
    // A run of ten thousand frames or more uses five digits, so this too counts as a frame of an
    // earlier run and has to go with the others.
    test::writeBytes(folder + "/frame-00001.png", {'o', 'l', 'd'});
    test::writeBytes(folder + "/notes.txt", {'m', 'i', 'n', 'e'});
}

// The names come in sorted order, so the result can be compared directly with a folder listing.
// The padding is right for counts up to 99.
std::vector<std::string> frameNames(int count) {
    std::vector<std::string> names;
    for (int n = 1; n <= count; ++n) names.push_back("frame-" + std::string(n < 10 ? "000" : "00") + std::to_string(n) + ".png");
    return names;
}

TEST(CliOutputs, FramesOfAnEarlierRunAreReplacedOnlyWithOverwriteAndOnlyOnceTheNewOnesAreComplete) {
    const test::TempDir dir;
    const std::string frames = dir.file("frames");
    writeOldFrames(frames);
    const std::vector<std::string> old = test::TempDir::namesIn(frames);
    const std::vector<std::string> run = {"--waveform", kGolden + "silence-3.u8", "--frames", "40", "--size", "4x4",
                                          "--out", frames, "--quiet"};

    // Without the flag the run is refused, and the message must name both the folder and the
    // option that would allow the replacement.
    test::ToolResult r = test::runTool(run);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("--out " + frames + " holds frame files"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--overwrite (-y)"), std::string::npos) << r.err;
    EXPECT_EQ(test::TempDir::namesIn(frames), old);

    // Stopped before its frames are complete, a run with -y leaves every old one.
    const int pid = test::startTool({"--frames", "40", "--size", "1920x1080", "--jobs", "2", "--out", frames, "-y"}, dir.path());
    bool rendering = false;
    for (int i = 0; i < 6000 && !rendering; ++i) {
        // New frames are first made in a hidden folder inside the output folder. Once that holds
        // something, rendering is under way and the old frames are at stake. The wait is limited
        // to about a minute.
        for (const std::string& name : test::TempDir::namesIn(frames)) {
            if (name[0] == '.' && fs::is_directory(frames + "/" + name) && !fs::is_empty(frames + "/" + name)) rendering = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGINT);
    r = test::waitTool(pid, dir.path());
    // Asserted only after the tool has been stopped and waited for, as a failure here leaves the
    // test and would otherwise leave the tool running.
    ASSERT_TRUE(rendering);
    EXPECT_EQ(r.exitCode, 128 + SIGINT) << r.err;
    EXPECT_EQ(test::TempDir::namesIn(frames), old);
    // Still the three bytes of "old": the names alone would look the same had new frames been
    // moved in.
    EXPECT_EQ(test::readBytes(frames + "/frame-0040.png").size(), 3u);

    // The old run had 60 frames and the new one has 40, so frames 41 to 60 and the five-digit one
    // must vanish too; left in place, they would pass for part of the new sequence. Only the
    // user's file survives.
    std::vector<std::string> replaced = frameNames(40);
    replaced.push_back("notes.txt");
    // The second round replaces real frames, those that the first round wrote, and so also checks
    // that both spellings of the option work.
    for (const std::string flag : {"-y", "--overwrite"}) {
        std::vector<std::string> args = run;
        args.push_back(flag);
        r = test::runTool(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(test::TempDir::namesIn(frames), replaced) << flag;
        EXPECT_TRUE(startsWith(test::readBytes(frames + "/frame-0040.png"), kPngSignature));
        EXPECT_EQ(test::readBytes(frames + "/notes.txt").size(), 4u);
    }
}

// --out through a symlink to a folder on another file system (/dev/shm):
// the new frames are made there, not beside the link.
TEST(CliOutputs, FramesReplaceOldOnesOnAnotherFileSystem) {
    const test::TempDir dir;
    // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the
    // X's.
    char pattern[] = "/dev/shm/tallix-test-XXXXXX";
    struct stat here {};
    struct stat there {};
    // Equal device numbers mean a single file system, where a rename from beside the link would
    // work and the test would prove nothing. mkdtemp comes last in the condition, so no folder is
    // made when the test is skipped for the other reasons.
    if (stat("/dev/shm", &there) != 0 || stat(dir.path().c_str(), &here) != 0 || here.st_dev == there.st_dev ||
        mkdtemp(pattern) == nullptr) {
        GTEST_SKIP() << "no other file system at /dev/shm to test with";
    }
    const std::string elsewhere = pattern;
    writeOldFrames(elsewhere);
    fs::create_symlink(elsewhere, dir.file("frames"));
    const test::ToolResult r = test::runTool({"--waveform", kGolden + "silence-3.u8", "--frames", "40", "--size", "4x4",
                                              "--out", dir.file("frames"), "-y", "--quiet"});
    std::vector<std::string> replaced = frameNames(40);
    replaced.push_back("notes.txt");
    const std::vector<std::string> names = test::TempDir::namesIn(elsewhere);
    // Removed before any assertion, since a failing ASSERT leaves the function at once and the
    // folder outside the test's own would stay behind.
    fs::remove_all(elsewhere);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(names, replaced);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"frames"});
}

TEST(CliOutputs, FrameNamesSortInFrameOrderPastTenThousand) {
    const test::TempDir dir;
    // The last frame needs five digits, so all of them get five. With four, frame-10000 would sort
    // before frame-1001 and the listing would no longer follow the frames.
    const test::ToolResult r = test::runTool({"--waveform", kGolden + "silence-3.u8", "--frames", "10000", "--size", "2x2",
                                              "--out", dir.file("frames"), "--checksums", "--jobs", "4"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> names = test::TempDir::namesIn(dir.file("frames"));
    ASSERT_EQ(names.size(), 10000u);
    EXPECT_EQ(names.front(), "frame-00001.png");
    EXPECT_EQ(names[9998], "frame-09999.png");
    EXPECT_EQ(names.back(), "frame-10000.png");
    EXPECT_EQ(r.out.substr(0, 12), "frame-00001 ");
    // The newline in front ties the match to the start of a line, so every checksum line is
    // expected to begin with the frame's name.
    EXPECT_NE(r.out.find("\nframe-10000 "), std::string::npos);
}

// The tool with standard error on a terminal 40 columns wide: what it draws there.
std::string onA40ColumnTerminal(const std::vector<std::string>& args, const std::string& dir) {
    // A pseudo-terminal has two ends: the tool gets the slave as its standard error and takes it
    // for a real terminal, while the test reads from the master what was drawn.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no terminal";
    winsize size{};
    size.ws_col = 40;
    size.ws_row = 24;
    const std::string slave = ptsname(master);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir + "/.stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, slave.c_str(), O_RDWR | O_NOCTTY, 0);
    // The tool has no use for the master end, and a copy held by it would keep that end open after
    // the test closes its own.
    posix_spawn_file_actions_addclose(&actions, master);
    const int terminal = open(slave.c_str(), O_RDWR | O_NOCTTY);
    // Set before the tool is started, so the width is already there when it first asks for it.
    ioctl(terminal, TIOCSWINSZ, &size);
    std::vector<std::string> argv = {TALLIX_RENDER_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // The pointers go into the strings of argv, so that vector must be complete by now: growing it
    // later could move the strings and leave the pointers dangling.
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the test holds the slave open, the master never reports that the other side is gone,
    // and the loop below would wait forever after the tool has ended.
    close(terminal);
    std::string drawn;
    char buffer[4096];
    // Reads until the last slave descriptor is closed, which Linux reports as an error, hence the
    // test for more than zero. This must come before waitpid: a tool that filled the terminal's
    // buffer would block, and both sides would wait.
    for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) drawn.append(buffer, static_cast<std::size_t>(got));
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return drawn;
}

TEST(CliOutputs, TheProgressBarFitsA40ColumnTerminalAndNamesWhatWasWritten) {
    const test::TempDir dir;
    const struct {
        std::vector<std::string> args;
        std::string last;  // the final line
    } cases[] = {
        {{"--checksums"}, ""},
        {{"--contact-sheet", dir.file("sheet.png")}, "tallix-render: wrote " + dir.file("sheet.png")},
    };
    for (const auto& c : cases) {
        const std::string drawn = onA40ColumnTerminal(c.args, dir.path());
        // Each redraw: back to the start, the line, and a clear to its end.
        std::vector<std::string> lines;
        std::string line;
        for (const char ch : drawn) {
            // Both characters end a line, as the bar returns to the start without moving down. The
            // terminal sends a newline as "\r\n", and the empty piece between the two is skipped.
            if (ch == '\r' || ch == '\n') {
                if (!line.empty()) lines.push_back(line);
                line.clear();
            } else {
                line += ch;
            }
        }
        if (!line.empty()) lines.push_back(line);
        ASSERT_GE(lines.size(), 1u) << drawn;
        for (std::string l : lines) {
            // The clear sequence takes up no column, so it is cut off before the length is
            // measured.
            const std::size_t clear = l.find("\033[K");
            if (clear != std::string::npos) l.erase(clear);
            // Messages carry paths of any length and may wrap; the limit is meant for the bar,
            // which could not be redrawn in place once it ran onto a second line.
            if (l.compare(0, 15, "tallix-render: ") != 0) {
                // At most 39 characters, since filling the last column can already put the cursor
                // on the point of wrapping.
                EXPECT_LT(l.size(), 40u) << l;
            }
        }
        // This would be a message with nothing after "wrote", as a run with only checksums has no
        // file to name.
        EXPECT_EQ(drawn.find("wrote \r"), std::string::npos) << drawn;
        // The word must appear exactly when the case expects a final message: for the sheet, and
        // not for the checksums.
        EXPECT_EQ(drawn.find("wrote") != std::string::npos, !c.last.empty()) << drawn;
        if (!c.last.empty()) {
            EXPECT_EQ(lines.back(), c.last) << drawn;
        }
    }
}

}  // namespace
}  // namespace tallix
