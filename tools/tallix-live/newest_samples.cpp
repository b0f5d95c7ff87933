/*
 * Keeps the last 576 sample frames in a ring for each channel; both rings share one write
 * position, so left and right stay aligned.
 */
#include "newest_samples.h"

#include <algorithm>

#include "tools/common/audio_waveforms.h"

namespace tallix {

void NewestSamples::pushBytes(std::uint8_t left, std::uint8_t right) {
    channels_[0][next_] = left;
    channels_[1][next_] = right;
    next_ = (next_ + 1) % kSize;
    ++total_;
}

void NewestSamples::push(const short* interleaved, long long frames, int channels) {
    for (long long i = 0; i < frames; ++i) {
        std::uint8_t left, right;
        sampleFrameToBytes(interleaved + i * channels, channels, left, right);
        pushBytes(left, right);
    }
}

void NewestSamples::pushSilence(long long frames) {
    // More than a window's worth changes nothing further.
    const long long count = std::min<long long>(frames, kSize);
    for (long long i = 0; i < count; ++i) pushBytes(0, 0);
    // Counts the frames left out: 1000 frames of silence write 576 and add the other 424 here.
    total_ += frames - count;
}

void NewestSamples::copyTo(Waveform& out) const {
    for (int c = 0; c < 2; ++c) {
        // Unrolls the ring: with next_ at 100, entries 100 to 575 come first, then 0 to 99 from
        // position 476.
        std::copy(channels_[c].begin() + next_, channels_[c].end(), out[c]);
        std::copy(channels_[c].begin(), channels_[c].begin() + next_, out[c] + (kSize - next_));
    }
}

}  // namespace tallix
