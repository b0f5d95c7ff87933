/*
 * Turns decoded 16-bit audio into waveforms of 576 bytes a channel, one pair for each frame at a
 * given rate. waveformAt finds the frame's first sample, has fill slide a buffer of converted
 * bytes along to it, and copies from there. The source is read front to back and passed bytes are
 * dropped, so frames must be asked for in ascending order. decodedSampleFrames stands apart: it
 * uses up a source just to count it.
 */
#include "tools/common/audio_waveforms.h"

#include <algorithm>
#include <utility>

#include "tools/common/stop_signal.h"

namespace tallix {

namespace {

constexpr long long kSamplesPerFrame = 576;
constexpr long long kChunkFrames = 4096;

}  // namespace

std::uint8_t sampleToByte(short sample) {
    // The high byte of the 16-bit pattern is (s >> 8) & 0xFF with an
    // arithmetic shift, without relying on how >> treats negative values.
    return static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) >> 8);
}

long long decodedSampleFrames(AudioSource& audio) {
    std::vector<short> chunk(static_cast<std::size_t>(kChunkFrames * audio.format().channels));
    long long frames = 0;
    // A long song takes seconds to decode: a stop signal ends it between chunks.
    for (;;) {
        throwIfStopped("counting the song's samples");
        const long long got = audio.read(chunk.data(), kChunkFrames);
        if (got == 0) return frames;
        frames += got;
    }
}

// chunk_ is sized through source_, as the parameter is empty after the move; source_ must
// therefore be declared first.
AudioWaveforms::AudioWaveforms(std::unique_ptr<AudioSource> source, int fps)
    : source_(std::move(source)), fps_(fps), chunk_(static_cast<std::size_t>(kChunkFrames * source_->format().channels)) {}

long long AudioWaveforms::frameCount() const {
    return frameCountFor(source_->format().frames, source_->format().sampleRate, fps_);
}

void AudioWaveforms::fill(long long first, long long end) {
    const int channels = source_->format().channels;
    for (;;) {
        // Capped at what is buffered: on a jump ahead, whole chunks are read and dropped until
        // `first` is reached.
        const long long drop = std::min<long long>(first - bufferStart_, static_cast<long long>(channels_[0].size()));
        if (drop > 0) {
            for (auto& channel : channels_) channel.erase(channel.begin(), channel.begin() + drop);
            bufferStart_ += drop;
        }
        if (ended_ || bufferStart_ + static_cast<long long>(channels_[0].size()) >= end) return;
        const long long got = source_->read(chunk_.data(), kChunkFrames);
        if (got == 0) {
            ended_ = true;
            return;
        }
        for (long long i = 0; i < got; ++i) {
            std::uint8_t left, right;
            sampleFrameToBytes(&chunk_[i * channels], channels, left, right);
            channels_[0].push_back(left);
            channels_[1].push_back(right);
        }
    }
}

void AudioWaveforms::waveformAt(long long frame, Waveform& out) {
    const long long first = frameStartSample(frame, source_->format().sampleRate, fps_);
    fill(first, first + kSamplesPerFrame);
    const long long offset = std::max<long long>(first - bufferStart_, 0);
    const long long available = static_cast<long long>(channels_[0].size()) - offset;
    // With 200 samples left, 200 are copied and the other 376 bytes become 0. Past the end
    // `available` is negative and the clamp gives 0.
    const long long have = std::clamp<long long>(available, 0, kSamplesPerFrame);
    for (int c = 0; c < 2; ++c) {
        if (have > 0) std::copy_n(channels_[c].begin() + offset, have, out[c]);
        std::fill(out[c] + have, out[c] + kSamplesPerFrame, std::uint8_t{0});
    }
}

}  // namespace tallix
