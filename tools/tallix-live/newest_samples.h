#pragma once

#include <array>
#include <cstdint>

#include "frame/frame_driver.h"

namespace tallix {

// The newest 576 sample frames of a stream, as the two channels' bytes the
// plug-in sees (sampleFrameToBytes), oldest first.
class NewestSamples {
public:
    void push(const short* interleaved, long long frames, int channels);
    void pushSilence(long long frames);

    // Zeros (silence) before the stream's first sample.
    void copyTo(Waveform& out) const;

    long long total() const { return total_; }  // sample frames pushed so far

private:
    static constexpr int kSize = 576;
    void pushBytes(std::uint8_t left, std::uint8_t right);

    std::array<std::uint8_t, kSize> channels_[2] = {};
    int next_ = 0;  // where the next sample goes, the oldest sits there now
    long long total_ = 0;
};

}  // namespace tallix
