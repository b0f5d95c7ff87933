#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/common/audio_waveforms.h"
#include "tools/common/float_samples.h"
#include "test_support.h"
#include "tools/common/tool_error.h"

namespace tallix {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kFps = 40;

// Half a second of stereo: a tone on the left at level about 18 (one bead),
// a higher, softer one on the right at about 42 (three beads), each well
// inside its bead count so that a lossy codec's small errors keep it.
std::vector<short> testSignal(int rate) {
    std::vector<short> samples;
    for (int i = 0; i < rate / 2; ++i) {
        samples.push_back(static_cast<short>(std::lround(16000.0 * std::sin(2.0 * kPi * i / 84.0))));
        samples.push_back(static_cast<short>(std::lround(8000.0 * std::sin(2.0 * kPi * i / 30.0))));
    }
    return samples;
}

struct Encoding {
    const char* name;
    int format;
    int rate;
    bool lossless;
};

class SoundFileFormats : public testing::TestWithParam<Encoding> {};

TEST_P(SoundFileFormats, DecodeToTheFramesOfTheirSamples) {
    const Encoding& encoding = GetParam();
    const test::TempDir dir;
    const std::string path = dir.file(std::string("song.") + encoding.name);
    const std::vector<short> samples = testSignal(encoding.rate);
    test::writeSound(path, encoding.format, encoding.rate, 2, samples);

    AudioWaveforms decoded(std::make_unique<SoundFile>(path), kFps);
    AudioWaveforms expected(std::make_unique<MemoryAudio>(samples, encoding.rate, 2), kFps);
    ASSERT_EQ(decoded.frameCount(), 20);
    ASSERT_EQ(decoded.frameCount(), expected.frameCount());
    for (long long frame = 0; frame < expected.frameCount(); ++frame) {
        Waveform got;
        Waveform want;
        decoded.waveformAt(frame, got);
        expected.waveformAt(frame, want);
        if (encoding.lossless) {
            ASSERT_EQ(0, std::memcmp(got, want, sizeof got)) << "frame " << frame;
            continue;
        }
        // Lossy: the same scene (bead counts), levels within 2, and each
        // sample within 6 of 128 steps of its source.
        const ChannelLevels gotLevels = measureLevels(got);
        const ChannelLevels wantLevels = measureLevels(want);
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(beadCount(gotLevels[c]), beadCount(wantLevels[c])) << "frame " << frame << " channel " << c;
            EXPECT_NEAR(gotLevels[c], wantLevels[c], 2) << "frame " << frame << " channel " << c;
            int worst = 0;
            for (int j = 0; j < 576; ++j) {
                worst = std::max(worst, std::abs(static_cast<std::int8_t>(got[c][j]) - static_cast<std::int8_t>(want[c][j])));
            }
            EXPECT_LE(worst, 6) << "frame " << frame << " channel " << c;
        }
    }
    // Left and right kept apart: one bead on the left, three on the right.
    Waveform middle;
    AudioWaveforms again(std::make_unique<SoundFile>(path), kFps);
    again.waveformAt(10, middle);
    EXPECT_EQ(beadCount(measureLevels(middle)[0]), 1);
    EXPECT_EQ(beadCount(measureLevels(middle)[1]), 3);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SoundFileFormats,
                         testing::Values(Encoding{"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, true},
                                         Encoding{"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, true},
                                         Encoding{"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, false},
                                         Encoding{"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, false},
                                         Encoding{"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, false}),
                         [](const testing::TestParamInfo<Encoding>& p) { return std::string(p.param.name); });

TEST(FloatSamples, StandForTheirSixteenBitValueRoundedAndClamped) {
    const struct {
        double x;
        short sample;
    } cases[] = {
        {0.0, 0},
        {0.5, 16384},
        {-1.0, -32768},
        {32767.0 / 32768, 32767},
        {1.0, 32767},  // full scale, one past the highest value
        {-1.5, -32768},
        {1e300, 32767},
        {2.5 / 32768, 3},  // halves away from zero
        {-2.5 / 32768, -3},
        {0.4 / 32768, 0},
        {std::nan(""), -32768},
    };
    for (const auto& c : cases) EXPECT_EQ(floatToSample16(c.x), c.sample) << c.x;
    EXPECT_EQ(floatToSample32(-1.0), -2147483647 - 1);
    EXPECT_EQ(floatToSample32(1.0), 2147483647);
    EXPECT_EQ(floatToSample32(0.25), 1 << 29);
    for (int v = -32768; v < 32768; ++v) ASSERT_EQ(floatToSample16(v / 32768.0f), v) << "the inverse of v / 32768";
}

// One 16-bit signal in every sample format a WAV file has, written by
// libsndfile: a higher depth keeps every sample, a float holds it as v / 32768,
// and 8 bits keep its high byte, all that the plug-in sees. The signal peaks
// at half scale, so that reading float as integers without a scale (silence)
// or scaled by the file's peak (twice as loud) both show.
TEST(SoundFile, EverySampleFormatGivesTheFramesOfTheSixteenBitFile) {
    const test::TempDir dir;
    std::vector<short> samples;
    for (int i = 0; i < 44100 / 4; ++i) {
        const double envelope = 16384.0 * i / (44100 / 4);
        samples.push_back(static_cast<short>(std::lround(envelope * std::sin(2.0 * kPi * i / 84.0))));
        samples.push_back(static_cast<short>(std::lround(0.5 * envelope * std::sin(2.0 * kPi * i / 30.0))));
    }
    AudioWaveforms expected(std::make_unique<MemoryAudio>(samples, 44100, 2), kFps);
    std::vector<Waveform> want(static_cast<std::size_t>(expected.frameCount()));
    for (std::size_t frame = 0; frame < want.size(); ++frame) expected.waveformAt(static_cast<long long>(frame), want[frame]);

    const struct {
        const char* name;
        int subtype;
    } formats[] = {
        {"8-bit", SF_FORMAT_PCM_U8},       {"16-bit", SF_FORMAT_PCM_16}, {"24-bit", SF_FORMAT_PCM_24},
        {"32-bit", SF_FORMAT_PCM_32},      {"float", SF_FORMAT_FLOAT},   {"double", SF_FORMAT_DOUBLE},
    };
    for (const auto& format : formats) {
        const std::string path = dir.file(std::string(format.name) + ".wav");
        test::writeSound(path, SF_FORMAT_WAV | format.subtype, 44100, 2, samples);
        AudioWaveforms decoded(std::make_unique<SoundFile>(path), kFps);
        ASSERT_EQ(decoded.frameCount(), expected.frameCount()) << format.name;
        for (std::size_t frame = 0; frame < want.size(); ++frame) {
            Waveform got;
            decoded.waveformAt(static_cast<long long>(frame), got);
            ASSERT_EQ(0, std::memcmp(got, want[frame], sizeof got)) << format.name << ", frame " << frame;
        }
        // The copy a video's sound is made from: every bit of the 16-bit samples.
        SoundFile file(path);
        std::vector<int> wide(samples.size());
        ASSERT_EQ(file.read(wide.data(), static_cast<long long>(samples.size() / 2)), static_cast<long long>(samples.size() / 2));
        const int kept = format.subtype == SF_FORMAT_PCM_U8 ? 0xFF000000 : 0xFFFF0000;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            ASSERT_EQ(wide[i], (samples[i] * 65536) & kept) << format.name << ", sample " << i;
        }
    }
}

int openDescriptors() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) n += entry.exists() ? 1 : 0;
    return n;
}

// Opened again and again (a fuzzer opens thousands), refused or read, a song
// leaves no descriptor behind, ffmpeg's pipes for Opus included.
TEST(SoundFile, LeavesNoDescriptorOpen) {
    const test::TempDir dir;
    test::writeSound(dir.file("song.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, testSignal(44100));
    test::writeSound(dir.file("song.opus"), SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2, testSignal(48000));
    test::writeBytes(dir.file("notes.mp3"), {'n', 'o', 't', 'e', 's', '\n'});
    const int before = openDescriptors();
    for (int i = 0; i < 20; ++i) {
        for (const std::string name : {"song.wav", "song.opus", "notes.mp3"}) {
            try {
                SoundFile file(dir.file(name));
                std::vector<short> samples(2 * 100);
                file.read(samples.data(), 100);
            } catch (const ToolError&) {
            }
        }
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(SoundFile, ExtremeSamplesReachTheirBytesThroughARealFile) {
    const test::TempDir dir;
    const std::vector<short> extremes = {-32768, -256, -1, 0, 255, 32767};
    const std::uint8_t bytes[] = {0x80, 0xFF, 0xFF, 0x00, 0x00, 0x7F};
    std::vector<short> mono;
    for (int i = 0; i < 576; ++i) mono.push_back(extremes[static_cast<std::size_t>(i) % extremes.size()]);
    test::writeSound(dir.file("extremes.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, mono);

    AudioWaveforms waveforms(std::make_unique<SoundFile>(dir.file("extremes.wav")), kFps);
    Waveform w;
    waveforms.waveformAt(0, w);
    for (int j = 0; j < 576; ++j) {
        ASSERT_EQ(w[0][j], bytes[j % 6]) << j;
        ASSERT_EQ(w[1][j], bytes[j % 6]) << j;  // mono: both channels
    }
}

TEST(SoundFile, OfMoreThanTwoChannelsTheFirstTwoAreShown) {
    const test::TempDir dir;
    std::vector<short> samples;
    for (int i = 0; i < 1000; ++i) {
        for (const short s : {short{0x1100}, short{0x2200}, short{0x3300}, short{-0x4400}}) samples.push_back(s);
    }
    test::writeSound(dir.file("four.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 4, samples);
    AudioWaveforms waveforms(std::make_unique<SoundFile>(dir.file("four.flac")), kFps);
    Waveform w;
    waveforms.waveformAt(0, w);
    EXPECT_EQ(w[0][100], 0x11);
    EXPECT_EQ(w[1][100], 0x22);
}

TEST(SoundFile, RefusesWhatLibsndfileCannotRead) {
    const test::TempDir dir;
    // A RIFF/WAVE header whose chunks are garbage, plain text, and nothing.
    std::vector<unsigned char> corrupt = {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0xFF, 0xFF, 0xFF, 0x7F};
    corrupt.resize(64, 0xA5);
    test::writeBytes(dir.file("corrupt.wav"), corrupt);
    const std::string text = "not a song at all\n";
    test::writeBytes(dir.file("notes.flac"), std::vector<unsigned char>(text.begin(), text.end()));

    for (const std::string name : {"corrupt.wav", "notes.flac", "missing.ogg"}) {
        const std::string path = dir.file(name);
        try {
            SoundFile file(path);
            ADD_FAILURE() << name << " was read";
        } catch (const ToolError& error) {
            EXPECT_EQ(error.exitCode(), 1) << name;
            const std::string prefix = "cannot read '" + path + "': ";
            EXPECT_EQ(std::string(error.what()).compare(0, prefix.size(), prefix), 0) << error.what();
            EXPECT_GT(std::string(error.what()).size(), prefix.size()) << "libsndfile's reason follows";
        }
    }
}

// A 16-bit mono WAV of `count` samples whose header claims `rate`.
std::vector<unsigned char> wavClaiming(std::uint32_t rate, std::uint32_t count) {
    std::vector<unsigned char> bytes;
    const auto word = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    const auto tag = [&bytes](const char* name) { bytes.insert(bytes.end(), name, name + 4); };
    tag("RIFF"), word(36 + 2 * count, 4), tag("WAVE");
    tag("fmt "), word(16, 4), word(1, 2), word(1, 2), word(rate, 4), word(rate * 2, 4), word(2, 2), word(16, 2);
    tag("data"), word(2 * count, 4);
    for (std::uint32_t i = 0; i < count; ++i) word(0x1000, 2);
    return bytes;
}

// A damaged header's rate would make one frame's sound run to gigabytes of
// silence in the video's track; no recording is faster than 768 kHz.
TEST(SoundFile, RefusesASampleRateNoRecordingHas) {
    const test::TempDir dir;
    test::writeBytes(dir.file("fastest.wav"), wavClaiming(768000, 100));
    EXPECT_EQ(SoundFile(dir.file("fastest.wav")).format().sampleRate, 768000);
    for (const std::uint32_t rate : {768001u, 800000000u}) {
        const std::string path = dir.file("fast.wav");
        test::writeBytes(path, wavClaiming(rate, 100));
        try {
            SoundFile file(path);
            ADD_FAILURE() << rate << " Hz was read";
        } catch (const ToolError& error) {
            EXPECT_EQ(error.exitCode(), 1);
            EXPECT_EQ(std::string(error.what()), "cannot read '" + path + "': a sample rate of " + std::to_string(rate) +
                                                     " Hz, above the 768000 Hz of any recording");
        }
    }
}

}  // namespace
}  // namespace tallix
