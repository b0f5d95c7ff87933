#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tools/common/picture.h"
#include "frame/frame_driver.h"
#include "tools/common/waveform_source.h"

namespace tallix {

struct RenderedFrame {
    long long position = 0;  // in the render, from 0: frame-0001 is position 0
    long long index = 0;     // in the source, from 0: the plug-in's frame index + 1
    std::uint64_t checksum = 0;
    Picture picture;         // empty unless pictures were asked for
};

struct FramePlan {
    long long first = 0;               // source frame of position 0
    std::vector<long long> positions;  // ascending
    FrameSize size;
    int block = 2;                     // pixels per sample, each way; 0: no pictures
};

// Renders frames on `jobs` threads, in parallel: a frame depends only on its
// waveform and its orbit angles, and the angles, as running sums, are worked
// out once, in order, on the calling thread. The waveforms are read in order
// on the calling thread too, and each finished frame reaches `deliver` there,
// in order, so the results are byte-identical to one job. With one job
// everything runs on the calling thread, so the trace's debug lines come in
// frame order.
class FrameScheduler {
public:
    using Deliver = std::function<void(const RenderedFrame&)>;
    using StopCheck = std::function<bool()>;

    explicit FrameScheduler(int jobs);

    // Returns false when `stop` asked to stop before the last frame; the
    // frames delivered until then are complete.
    bool run(const FramePlan& plan, WaveformSource& source, const Deliver& deliver, const StopCheck& stop);

    // The jobs that run at once for pictures of `size`: at most `jobs`, fewer
    // when that many colour buffers would not fit a fixed memory budget.
    static int jobsFor(int jobs, const FrameSize& size);

private:
    int jobs_;
};

// One frame: trace, checksum, and the picture when `block` > 0. `image` is the
// caller's colour buffer of size.width x size.height samples.
void renderOne(const Waveform& waveform, const OrbitAngles& angles, const FramePlan& plan, std::vector<Rgb>& image,
               RenderedFrame& out);

}  // namespace tallix
