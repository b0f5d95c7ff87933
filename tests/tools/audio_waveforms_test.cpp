/*
 * Checks that a sample is reduced to its high byte and that each video frame gets a window of 576
 * samples per side, starting at the frame's own sample. The generated sound encodes sample index
 * and channel in every byte, so a shifted window and a swapped channel both show. Zero never
 * occurs in it, which makes a zero byte a sure sign of padding.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tools/common/audio_waveforms.h"

namespace tallix {
namespace {

// The low byte is dropped, not rounded: 255 is 0x00FF and gives 0x00, while -257 is 0xFEFF and
// gives 0xFE.
TEST(SampleToByte, SignedHighByteInTwosComplement) {
    const struct {
        short sample;
        std::uint8_t byte;
    } cases[] = {
        {-32768, 0x80}, {-256, 0xFF}, {-1, 0xFF}, {0, 0x00}, {255, 0x00}, {32767, 0x7F},
        {256, 0x01},    {-257, 0xFE},
    };
    for (const auto& c : cases) EXPECT_EQ(sampleToByte(c.sample), c.byte) << c.sample;
}

// Sample i of channel c carries (i + 7c) % 255 + 1 in its high byte, so
// every real sample is a non-zero byte that tells where it came from.
std::uint8_t rampByte(long long i, int channel) { return static_cast<std::uint8_t>((i + 7 * channel) % 255 + 1); }

// The low byte 0x5A is filler that must not reach a result. Bytes from 128 up become negative:
// 0xFF gives -1 * 256 + 90 = -166, which is 0xFF5A.
short withHighByte(std::uint8_t byte) { return static_cast<short>((byte < 128 ? byte : byte - 256) * 256 + 0x5A); }

std::vector<short> ramp(long long frames, int channels) {
    std::vector<short> samples;
    for (long long i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) samples.push_back(withHighByte(rampByte(i, c)));
    }
    return samples;
}

TEST(AudioWaveforms, FrameNStartsAtItsSampleAndTheLastIsPaddedWithSilence) {
    const long long length = 44100 + 100;  // a hundred samples into frame 40
    AudioWaveforms waveforms(std::make_unique<MemoryAudio>(ramp(length, 2), 44100, 2), 40);
    ASSERT_EQ(waveforms.frameCount(), 41);

    Waveform w;
    // A frame lasts 44100 / 40 = 1102.5 samples, so the odd frames here fall on half a sample and
    // exercise the rounding.
    for (const long long frame : {0LL, 1LL, 2LL, 3LL, 39LL}) {
        waveforms.waveformAt(frame, w);
        const long long first = frameStartSample(frame, 44100, 40);
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(w[c][0], rampByte(first, c)) << frame;
            EXPECT_EQ(w[c][575], rampByte(first + 575, c)) << frame;
        }
    }
    waveforms.waveformAt(40, w);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(w[c][0], rampByte(44100, c));
        EXPECT_EQ(w[c][99], rampByte(44199, c));
        for (int j = 100; j < 576; ++j) ASSERT_EQ(w[c][j], 0x00) << j;
    }
    // Asked for by --frames: wholly past the end, silent.
    waveforms.waveformAt(45, w);
    for (int c = 0; c < 2; ++c) {
        for (int j = 0; j < 576; ++j) ASSERT_EQ(w[c][j], 0x00) << j;
    }
}

TEST(AudioWaveforms, SkippingFramesGivesTheSameWaveforms) {
    // Overlapping windows at 100 fps, and a long skip, as a contact sheet asks.
    const std::vector<short> samples = ramp(3 * 44100, 2);
    // At 441 samples a frame, neighbouring windows of 576 share 135 samples. One reader takes
    // every frame in turn, the other jumps 97 frames at a time, and neither may lose its place.
    AudioWaveforms every(std::make_unique<MemoryAudio>(samples, 44100, 2), 100);
    AudioWaveforms some(std::make_unique<MemoryAudio>(samples, 44100, 2), 100);
    Waveform a;
    Waveform b;
    for (long long frame = 0; frame < every.frameCount(); ++frame) {
        every.waveformAt(frame, a);
        if (frame % 97 != 3) continue;
        some.waveformAt(frame, b);
        ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << frame;
    }
}

TEST(AudioWaveforms, MonoFeedsBothChannelsAndOfManyTheFirstTwoAreUsed) {
    const struct {
        int channels;
        int left, right;  // the source channel each side shows
    } cases[] = {{1, 0, 0}, {2, 0, 1}, {3, 0, 1}, {6, 0, 1}};
    for (const auto& c : cases) {
        AudioWaveforms waveforms(std::make_unique<MemoryAudio>(ramp(2000, c.channels), 44100, c.channels), 40);
        Waveform w;
        waveforms.waveformAt(1, w);
        for (int j = 0; j < 576; j += 100) {
            // Frame 1 starts at 1102.5, rounded down to 1102.
            EXPECT_EQ(w[0][j], rampByte(1102 + j, c.left)) << c.channels;
            EXPECT_EQ(w[1][j], rampByte(1102 + j, c.right)) << c.channels;
        }
    }
}

}  // namespace
}  // namespace tallix
