#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tools/common/audio_source.h"
#include "frame/frame_clock.h"
#include "tools/common/waveform_source.h"

namespace tallix {

// A 16-bit sample as media players hand it to a visualization plug-in: the
// signed 8-bit value s >> 8 in two's complement, which the plug-in reads as
// unsigned. Silence is 0x00; -1 is 0xFF.
std::uint8_t sampleToByte(short sample);

// The two bytes the plug-in sees of one interleaved sample frame of
// `channels` channels: a mono source feeds both; of more than two, the first
// two are used.
inline void sampleFrameToBytes(const short* frame, int channels, std::uint8_t& left, std::uint8_t& right) {
    left = sampleToByte(frame[0]);
    right = sampleToByte(frame[channels > 1 ? 1 : 0]);
}

// The sample frames that really decode, read to the end: a damaged or
// cut-off file's header overstates them. Throws ToolError (128 + signal) when
// a stop signal comes meanwhile.
long long decodedSampleFrames(AudioSource& audio);

// Frame n takes the 576 samples of each channel from frameStartSample(n) on;
// samples past the end are silence. A mono source feeds both channels; of
// more than two, the first two are used.
class AudioWaveforms final : public WaveformSource {
public:
    AudioWaveforms(std::unique_ptr<AudioSource> source, int fps);

    const AudioFormat& format() const { return source_->format(); }

    long long frameCount() const override;
    void waveformAt(long long frame, Waveform& out) override;

private:
    // Drops what lies before `first`, then decodes until the buffer reaches
    // `end` or the audio ends.
    void fill(long long first, long long end);

    std::unique_ptr<AudioSource> source_;
    int fps_;
    long long bufferStart_ = 0;  // sample index of channels_[c][0]
    std::vector<std::uint8_t> channels_[2];
    std::vector<short> chunk_;
    bool ended_ = false;
};

}  // namespace tallix
