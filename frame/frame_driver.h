#pragma once

#include <array>
#include <functional>
#include <vector>

#include "scene/rgb.h"
#include "tracer/render.h"

namespace tallix {

class Scene;
struct Camera;

// The host hands each frame 576 unsigned bytes per channel, channel-major.
using Waveform = unsigned char[2][576];
using ChannelLevels = std::array<int, 2>;

// The only state kept from frame to frame: three running sums, never reduced
// modulo 2π, so that frame n uses exactly what n additions give.
struct OrbitAngles {
    double y = 0.0;
    double x = 0.0;
    double z = 0.0;

    void advance();
};

struct FrameSize {
    int width = 175;
    int height = 90;
};

// How busy one channel is: the sum of absolute neighbouring differences over
// 288, limited to 127.
int channelLevel(const unsigned char (&samples)[576]);
ChannelLevels measureLevels(const Waveform& waveform);

int beadCount(int level);
double coreRadius(const ChannelLevels& levels);

// Fills a fresh scene with the frame's lights and spheres: core, the Y, X and
// Z orbiters, then channel 0's beads bottom up, then channel 1's.
void buildFrameScene(Scene& scene, const ChannelLevels& levels, const OrbitAngles& angles);

// The image plane's half extents, at the camera's plane distance.
struct ViewExtents {
    double halfWidth = 0.0;
    double halfHeight = 0.0;
};

// The view of a picture of `size` samples: at least the plug-in's whole view
// (175x90), whose sides hold the level stacks. A shape as wide as the
// plug-in's or wider keeps its height, tan(fieldOfView / 2), and sees more
// at the sides; a narrower one keeps its width and sees more above and below.
// The plug-in's size and its whole-number enlargements give its very view.
ViewExtents frameView(const Camera& camera, const FrameSize& size);

// The view basis of the scene's camera and the rest of the job, for an image
// of `size` samples at `image`.
RenderJob frameRenderJob(const Scene& scene, Rgb* image, const FrameSize& size);

// One frame, from the waveform to the filled image (which it clears first):
// what the plug-in renders with these angles, already advanced for the frame.
void renderFrame(const Waveform& waveform, const OrbitAngles& angles, Rgb* image, const FrameSize& size = {});

// renderFrame with the rows split `parts` ways, part k taking rows k,
// k + parts, ...: `traceAll` gets one job per part and returns once traceRows
// has run on every one, one after another or at once. Each sample is traced
// on its own, so the image is the same for every split.
using TraceJobs = std::function<void(const std::vector<RenderJob>& parts)>;
void renderFrameSplit(const Waveform& waveform, const OrbitAngles& angles, Rgb* image, const FrameSize& size, int parts,
                      const TraceJobs& traceAll);

// renderFrame's scene and render job (of the whole image) handed to `trace`,
// which clears and traces the image its own way before it returns.
using TraceJob = std::function<void(const RenderJob& job)>;
void renderFrameJob(const Waveform& waveform, const OrbitAngles& angles, Rgb* image, const FrameSize& size,
                    const TraceJob& trace);

// One part of a frame: rows firstRow, firstRow + rowStep, ... of what
// renderFrame gives, cleared and traced; the other rows are left as they are.
void renderFrameRows(const Waveform& waveform, const OrbitAngles& angles, Rgb* image, const FrameSize& size, int firstRow,
                     int rowStep);

// The split of a frame's rows: `whole`'s rows firstRow, firstRow + rowStep, ...
RenderJob rowPart(const RenderJob& whole, int firstRow, int rowStep);

// How many rows such a part has in an image `height` rows high.
int rowPartCount(int height, int firstRow, int rowStep);

// Clears the part's rows of the image, then traces them: a large image's
// clearing is split with its rows.
void traceRows(const RenderJob& part);

}  // namespace tallix
