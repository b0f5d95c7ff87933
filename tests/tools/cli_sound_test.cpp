// The sound that the built tallix-render reads and puts into videos: every
// sample that decodes, no more frames than those samples cover, sound and
// pictures of one length, the source's depth kept.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/common/audio_waveforms.h"
#include "test_support.h"

namespace tallix {
namespace {

namespace fs = std::filesystem;

void ffmpeg(const std::string& arguments) {
    ASSERT_EQ(std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments).c_str()), 0) << arguments;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// `seconds` of a stereo tone at `rate`, as 16-bit samples.
std::vector<short> tone(double seconds, int rate) {
    std::vector<short> samples;
    for (int i = 0; i < static_cast<int>(seconds * rate); ++i) {
        samples.push_back(static_cast<short>(std::lround(12000.0 * std::sin(i * 0.05))));
        samples.push_back(static_cast<short>(std::lround(7000.0 * std::sin(i * 0.11))));
    }
    return samples;
}

struct Lengths {
    double video = 0;  // frames / fps
    double sound = 0;  // decoded samples / rate
    bool hasSound = false;
};

// What a video holds, counted by decoding both of its streams.
Lengths lengthsOf(const std::string& video, int fps) {
    Lengths lengths;
    const std::string frames = test::commandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" + video + "'");
    lengths.video = std::atof(frames.c_str()) / fps;
    const std::string streams = test::commandOutput("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + video + "'");
    lengths.hasSound = streams.find("audio") != std::string::npos;
    if (lengths.hasSound) {
        const std::string bytes = test::commandOutput("ffmpeg -nostdin -v error -i '" + video + "' -map 0:a:0 -ac 1 -ar 48000 -f s16le - | wc -c");
        lengths.sound = std::atof(bytes.c_str()) / 2 / 48000;
    }
    return lengths;
}

TEST(CliSound, AnOpusFileWithATimestampGapIsReadToItsLastSample) {
    // Converters carry a jump in the source's timestamps into the Opus pages.
    // Here it leaves a page whose granule position falls one sample short of
    // its packets; libsndfile 1.2.0's reader then returns a short read with an
    // error, "malformed", drops the packet (20 ms) and reads on. The header
    // counts the gap as well. ffmpeg decodes every packet.
    const test::TempDir dir;
    ffmpeg("-f lavfi -i \"aevalsrc='0.36*sin(n*0.05)|0.21*sin(n*0.11)':s=44100:d=12\" -c:a libvorbis '" + dir.file("source.ogg") + "'");
    ffmpeg("-i '" + dir.file("source.ogg") + "' -af 'asetpts=N/SR/TB+if(gt(N\\,200000)\\,0.5\\,0)/TB' -c:a libopus '" +
           dir.file("song.opus") + "'");
    const std::string bytes = test::commandOutput("ffmpeg -nostdin -v error -i '" + dir.file("song.opus") + "' -f f32le - | wc -c");
    const long long decoded = std::atoll(bytes.c_str()) / 8;
    ASSERT_NEAR(static_cast<double>(decoded), 12.0 * 48000, 2000) << "ffmpeg's samples";

    SoundFile file(dir.file("song.opus"));
    EXPECT_EQ(decodedSampleFrames(file), decoded);

    const test::ToolResult r = test::runTool({dir.file("song.opus"), "--checksums", "--jobs", "4"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(static_cast<long long>(linesOf(r.out).size()), frameCountFor(decoded, 48000, 40));
}

TEST(CliSound, SoundAndPicturesLastAsLong) {
    const test::TempDir dir;
    test::writeSound(dir.file("song.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, tone(3.0, 44100));
    // An MP3 whose header claims 12 s, cut off after about a fifth of it.
    ffmpeg("-f lavfi -i 'sine=frequency=300:duration=12' -ac 2 -ar 44100 -c:a libmp3lame '" + dir.file("whole.mp3") + "'");
    std::vector<unsigned char> mp3 = test::readBytes(dir.file("whole.mp3"));
    mp3.resize(mp3.size() / 5);
    test::writeBytes(dir.file("cut.mp3"), mp3);

    const struct {
        const char* name;
        std::string song;
        std::vector<std::string> args;
        double seconds;
    } cases[] = {
        {"cut-off MP3", "cut.mp3", {}, 2.4},
        {"frames past the end", "song.wav", {"--frames", "200"}, 5.0},
        {"seconds past the end", "song.wav", {"--start", "2.5", "--seconds", "2"}, 2.0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {dir.file(c.song), "-o", dir.file("clip.mkv"), "-y", "--quiet", "--jobs", "4"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::ToolResult r = test::runTool(args);
        ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
        const Lengths lengths = lengthsOf(dir.file("clip.mkv"), 40);
        ASSERT_TRUE(lengths.hasSound) << c.name;
        EXPECT_NEAR(lengths.video, c.seconds, 0.15) << c.name;
        EXPECT_NEAR(lengths.sound, lengths.video, 1.0 / 40) << c.name << ": sound against pictures";
    }
    const test::ToolResult checksums = test::runTool({dir.file("cut.mp3"), "--checksums"});
    EXPECT_NEAR(static_cast<double>(linesOf(checksums.out).size()), 2.4 * 40, 10) << "frames of the samples that decode";
}

// The sound reaches ffmpeg through a pipe as the frames are made: nothing
// of the song's size is written to the temporary directory, which need not
// even exist.
TEST(CliSound, AVideosSoundNeedsNoTemporaryFile) {
    const test::TempDir dir;
    const test::ToolResult r = test::runTool({"--frames", "80", "-o", dir.file("demo.mkv"), "--quiet"}, {"TMPDIR=" + dir.file("none")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Lengths lengths = lengthsOf(dir.file("demo.mkv"), 40);
    ASSERT_TRUE(lengths.hasSound);
    EXPECT_NEAR(lengths.video, 2.0, 0.05);
    EXPECT_NEAR(lengths.sound, lengths.video, 1.0 / 40);
}

TEST(CliSound, AVideoWithoutItsSoundSaysSo) {
    const test::TempDir dir;
    test::writeSound(dir.file("slow.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1, {0, 4000, -4000, 8000});
    const test::ToolResult r = test::runTool({dir.file("slow.wav"), "-o", dir.file("slow.mp4"), "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("tallix-render: warning: " + dir.file("slow.wav") + " has a sample rate of 1 Hz"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no sound"), std::string::npos) << r.err;
    EXPECT_FALSE(lengthsOf(dir.file("slow.mp4"), 40).hasSound);
}

// A float file's sound, in the video, is the 16-bit file's it was made from:
// Matroska keeps it in 24-bit FLAC, MP4 in AAC, and decoded, both are the
// 16-bit file's samples.
TEST(CliSound, AFloatFilesVideoSoundsAsTheSixteenBitFiles) {
    const test::TempDir dir;
    const std::vector<short> samples = tone(0.5, 44100);
    test::writeSound(dir.file("s16.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, samples);
    test::writeSound(dir.file("f32.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, samples);
    test::writeSound(dir.file("f64.wav"), SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 44100, 2, samples);
    for (const std::string container : {"mkv", "mp4"}) {
        std::map<std::string, std::string> sound;
        for (const std::string song : {"s16", "f32", "f64"}) {
            const std::string video = dir.file(song + "." + container);
            const test::ToolResult r = test::runTool({dir.file(song + ".wav"), "-o", video, "--quiet", "--jobs", "4"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            sound[song] = test::commandOutput("ffmpeg -nostdin -v error -i '" + video + "' -map 0:a:0 -f s16le - | od -An -v -tx2");
            ASSERT_GT(sound[song].size(), samples.size()) << song << "." << container;
        }
        EXPECT_TRUE(sound["f32"] == sound["s16"]) << "float in ." << container;
        EXPECT_TRUE(sound["f64"] == sound["s16"]) << "double in ." << container;
    }
}

TEST(CliSound, MatroskaKeepsTheSourcesDepth) {
    const test::TempDir dir;
    const std::vector<short> samples = tone(0.25, 96000);
    for (const auto& [subtype, bits] : std::map<int, std::string>{{SF_FORMAT_PCM_16, "16"}, {SF_FORMAT_PCM_24, "24"}}) {
        test::writeSound(dir.file("song.wav"), SF_FORMAT_WAV | subtype, 96000, 2, samples);
        const test::ToolResult r = test::runTool({dir.file("song.wav"), "-o", dir.file("clip.mkv"), "-y", "--quiet"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string probe = test::commandOutput("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,bits_per_raw_sample -of csv=p=0 '" +
                                          dir.file("clip.mkv") + "'");
        EXPECT_EQ(probe, "flac,96000," + bits + "\n") << bits << " bits";
    }
}

}  // namespace
}  // namespace tallix
