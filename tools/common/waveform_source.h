#pragma once

#include "frame/frame_driver.h"

namespace tallix {

// Where the frames' waveforms come from: a waveform file or decoded audio.
class WaveformSource {
public:
    virtual ~WaveformSource() = default;

    // The frames the source covers on its own, before --frames, --seconds
    // and --start have their say.
    virtual long long frameCount() const = 0;

    // The waveform of frame `frame` (counting from 0). The frames asked for
    // never go back, so audio can be decoded front to back.
    virtual void waveformAt(long long frame, Waveform& out) = 0;
};

}  // namespace tallix
