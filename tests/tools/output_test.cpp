// Outputs under temporary names, and the ffmpeg command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "output_checks.h"
#include "pending_output.h"
#include "test_support.h"
#include "video_writer.h"

namespace tallix {
namespace {

namespace fs = std::filesystem;

// Writes a single byte, which the size checks below rely on. The stream is a temporary, so the
// file is closed before the call returns.
void touch(const std::string& path) { std::ofstream(path) << "x"; }

// The inner braces matter: leaving them runs the destructor, which has to remove whatever was not
// committed.
TEST(PendingFile, AppearsOnlyWhenCommitted) {
    const test::TempDir dir;
    {
        PendingFile file(dir.file("sub/clip.mp4"));
        touch(file.tempPath());
        // In the folder of the final name, so that taking that name stays within one file system.
        EXPECT_EQ(fs::path(file.tempPath()).parent_path(), fs::path(dir.file("sub")));
        EXPECT_FALSE(fs::exists(dir.file("sub/clip.mp4")));
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{}) << "the unfinished file is gone, and the folder made for it";
    {
        PendingFile file(dir.file("sub/clip.mp4"));
        touch(file.tempPath());
        file.commit();
    }
    EXPECT_EQ(test::readBytes(dir.file("sub/clip.mp4")).size(), 1u);
    EXPECT_EQ(fs::directory_iterator(dir.file("sub"))->path().filename(), "clip.mp4");
}

// The first block abandons its frames and the second commits three. The loop then commits one new
// frame over them, first keeping the older frames and then replacing them.
TEST(PendingDirectory, ReplacesOldFramesOnlyWhenAskedAndOnlyOnceComplete) {
    const test::TempDir dir;
    const std::string frames = dir.file("frames");
    {
        PendingDirectory fresh(frames, false);
        for (int n = 1; n <= 3; ++n) touch(fresh.tempPath() + "/" + frameFileName(n));
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{}) << "uncommitted: nothing left";

    {
        PendingDirectory first(frames, false);
        for (int n = 1; n <= 3; ++n) touch(first.tempPath() + "/" + frameFileName(n));
        first.commit();
    }
    // A file that is not a frame, which has to survive both kinds of commit.
    touch(frames + "/notes.txt");
    const std::vector<std::string> before = test::TempDir::namesIn(frames);
    for (const bool replace : {false, true}) {
        // The slash at the end must make no difference to where the files go.
        PendingDirectory second(frames + "/", replace);
        EXPECT_EQ(fs::path(second.tempPath()).parent_path(), fs::path(frames)) << "made beside what it replaces";
        // The lengths tell the versions apart: the frame grows from 1 byte to 3 in the first pass
        // and from 3 to 5 in the second.
        const std::string content = replace ? "newer" : "new";
        const std::size_t old = test::readBytes(frames + "/" + frameFileName(1)).size();
        // The temporary stream closes at the end of this statement, so the content is written out
        // before the commit.
        std::ofstream(second.tempPath() + "/" + frameFileName(1)) << content;
        EXPECT_NE(old, content.size()) << "the old frame stays until the commit";
        second.commit();
        EXPECT_EQ(test::readBytes(frames + "/" + frameFileName(1)).size(), content.size());
        const std::vector<std::string> after =
            replace ? std::vector<std::string>{"frame-0001.png", "notes.txt"} : before;
        EXPECT_EQ(test::TempDir::namesIn(frames), after) << "replace " << replace;
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{"frames"});
}

// Numbers are padded to at least four digits. The last frame of a run sets the width for all of
// it, so with 10000 frames the first is frame-00001.png and sorting by name is sorting by number.
TEST(PendingDirectory, FrameNames) {
    EXPECT_EQ(frameFileName(1), "frame-0001.png");
    EXPECT_EQ(frameFileName(12345), "frame-12345.png");
    const struct {
        long long last;
        int digits;
        const char* first;
    } runs[] = {{1, 4, "frame-0001.png"}, {9999, 4, "frame-0001.png"}, {10000, 5, "frame-00001.png"},
                {123456789, 9, "frame-000000001.png"}};
    for (const auto& run : runs) {
        EXPECT_EQ(frameNumberDigits(run.last), run.digits) << run.last;
        EXPECT_EQ(frameFileName(1, frameNumberDigits(run.last)), run.first) << run.last;
    }
    for (const char* name : {"frame-0001.png", "frame-12345.png"}) EXPECT_TRUE(isFrameFileName(name)) << name;
    // Three digits are too few, and the prefix, the digits and the extension all have to match.
    for (const char* name : {"frame-001.png", "frame-00a1.png", "frame-0001.jpg", "xframe-0001.png", "notes.txt"}) {
        EXPECT_FALSE(isFrameFileName(name)) << name;
    }
}

// Only what follows the last dot of the file name counts, in either case. A dot in a folder's name
// does not, so dir.mp4/x has no format.
TEST(VideoWriter, FormatsByExtension) {
    const struct {
        const char* path;
        std::optional<VideoFormat> format;
    } cases[] = {
        {"a.mp4", VideoFormat::Mp4}, {"dir.d/A.MKV", VideoFormat::Mkv}, {"x.webm", VideoFormat::Webm},
        {"x.gif", VideoFormat::Gif}, {"x.avi", std::nullopt},           {"mp4", std::nullopt},
        {"dir.mp4/x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(videoFormatFor(c.path), c.format) << c.path;
    EXPECT_TRUE(carriesAudio(VideoFormat::Webm));
    EXPECT_FALSE(carriesAudio(VideoFormat::Gif));
}

// The rates ffmpeg's FLAC encoder takes, as the one installed here says.
TEST(VideoWriter, FlacRatesAreTheOnesFfmpegTakes) {
    if (findProgram("ffmpeg").empty()) GTEST_SKIP() << "no ffmpeg";
    // Several rates are close neighbours, such as 65534 and 65535 or 96000 and 96001, where a rule
    // that is slightly off would give the wrong answer.
    for (const int rate : {8000, 44100, 65534, 65535, 96000, 96001, 96010, 192000, 254999, 655340, 655350, 768000}) {
        // Encodes a hundredth of a second of silence and throws it away. The echo turns ffmpeg's
        // exit status into output: "yes" on success and nothing on failure. The container is named
        // because /dev/null has no extension to tell it by.
        const std::string command = "ffmpeg -v quiet -f lavfi -i anullsrc=r=" + std::to_string(rate) +
                                    " -t 0.01 -c:a flac -f matroska -y /dev/null && echo yes";
        EXPECT_EQ(flacCarriesRate(rate), test::commandOutput(command) == "yes\n") << rate;
    }
}

// Looks only at the argument list and starts no process, so the program's path need not exist.
TEST(VideoWriter, FfmpegReadsRawFramesAndPadsOddSizes) {
    VideoSettings settings;
    settings.ffmpeg = "/usr/bin/ffmpeg";
    settings.path = "out.tmp";
    settings.width = 175;
    settings.height = 90;
    settings.fps = 40;
    settings.sound = true;
    const std::vector<std::string> args = ffmpegArguments(settings);
    const std::string line = testing::PrintToString(args);
    // Finds a run of neighbouring arguments in the given order. That matters because ffmpeg
    // applies the options before an -i to that input.
    const auto has = [&args](const std::vector<std::string>& run) {
        return std::search(args.begin(), args.end(), run.begin(), run.end()) != args.end();
    };
    EXPECT_EQ(args.front(), "/usr/bin/ffmpeg");
    EXPECT_EQ(args.back(), "out.tmp");
    EXPECT_TRUE(has({"-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", "175x90", "-framerate", "40", "-i", "pipe:0"})) << line;
    EXPECT_TRUE(has({"-f", "wav", "-ignore_length", "1", "-i", "pipe:3"})) << "the sound on a pipe of its own: " << line;
    // Inputs count from 0, so this is the first audio stream of the second input, the sound.
    EXPECT_TRUE(has({"-map", "1:a:0"})) << line;
    // Rounds each side up to an even number: 175 becomes 176 and 90 stays.
    EXPECT_NE(line.find("pad=ceil(iw/2)*2:ceil(ih/2)*2"), std::string::npos) << line;
    EXPECT_FALSE(has({"-ac", "2"})) << "stereo stays as it is";
    settings.audioChannels = 6;
    const std::vector<std::string> six = ffmpegArguments(settings);
    // A named vector, since both iterators passed to the search have to come from the same object.
    // The helper above looks only in the first list.
    const std::vector<std::string> mixDown = {"-ac", "2"};
    EXPECT_NE(std::search(six.begin(), six.end(), mixDown.begin(), mixDown.end()), six.end()) << "six channels are mixed down";

    // The settings carry over, so sound is still on here and it is the format that leaves it out.
    settings.format = VideoFormat::Gif;
    settings.width = 350;
    settings.height = 180;
    const std::string gif = testing::PrintToString(ffmpegArguments(settings));
    EXPECT_EQ(gif.find("pipe:3"), std::string::npos) << "a GIF has no sound";
    EXPECT_EQ(gif.find("pad="), std::string::npos) << gif;
}

}  // namespace
}  // namespace tallix
