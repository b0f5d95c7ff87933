/*
 * Turns frame indices into summed orbit angles and whole sample positions.
 */
#include "frame/frame_clock.h"

namespace tallix {

const OrbitAngles& FrameClock::anglesOf(long long index) {
    // Asking for the same index again changes nothing.
    if (advanced_ > index + 1) {
        angles_ = OrbitAngles{};
        advanced_ = 0;
    }
    for (; advanced_ < index + 1; ++advanced_) angles_.advance();
    return angles_;
}

// Multiplied before dividing, so rounding never accumulates from frame to frame.
long long frameStartSample(long long index, int sampleRate, int fps) { return index * sampleRate / fps; }

long long frameCountFor(long long sampleFrames, int sampleRate, int fps) {
    // At 44100 Hz and 40 fps, 1103 samples give 2.
    return (sampleFrames * fps + sampleRate - 1) / sampleRate;
}

}  // namespace tallix
