#pragma once

#include "frame/frame_driver.h"

namespace tallix {

// Where frame `index` of a song stands, counted from 0 at `fps` frames a
// second: the orbit angles it is drawn with and the first of its samples.
// Every front end asks this clock; none counts frames of its own.

// The orbit angles of frame `index`: index + 1 advances, as the plug-in
// advances before it renders. The angles are running sums, so the clock keeps
// the last ones and adds on; going back starts over, so that every frame has
// exactly the additions it would have in a run from the start.
class FrameClock {
public:
    const OrbitAngles& anglesOf(long long index);

private:
    OrbitAngles angles_;
    long long advanced_ = 0;  // advances summed into angles_
};

// The first sample of frame `index`: floor(index x rate / fps).
long long frameStartSample(long long index, int sampleRate, int fps);

// Frames that cover `sampleFrames` samples: ceil(duration x fps).
long long frameCountFor(long long sampleFrames, int sampleRate, int fps);

}  // namespace tallix
