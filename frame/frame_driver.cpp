#include "frame/frame_driver.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include "frame/color_buffer.h"
#include "frame/scene_table.h"
#include "scene/scene.h"
#include "scene/sphere.h"

namespace tallix {

using namespace frame;

void OrbitAngles::advance() {
    y += kOrbitStepY;
    x += kOrbitStepX;
    z += kOrbitStepZ;
}

int channelLevel(const unsigned char (&samples)[576]) {
    // Each difference from the bytes themselves, not a running previous
    // value: the loop then runs in SIMD lanes.
    int sum = 0;
    for (int j = 1; j < kSamplesPerChannel; ++j) sum += std::abs(samples[j - 1] - samples[j]);
    const int level = sum / kLevelDivisor;  // up to 509 before the limit
    return level > kMaxLevel ? kMaxLevel : level;
}

ChannelLevels measureLevels(const Waveform& waveform) { return {channelLevel(waveform[0]), channelLevel(waveform[1])}; }

int beadCount(int level) { return level / kLevelsPerBead; }

double coreRadius(const ChannelLevels& levels) {
    // In this order: the integer sum, then / 2.0, / 127.0, x 0.7, + 0.3.
    return static_cast<double>(levels[0] + levels[1]) / 2.0 / static_cast<double>(kMaxLevel) * kCoreGrowth +
           kCoreMinRadius;
}

void buildFrameScene(Scene& scene, const ChannelLevels& levels, const OrbitAngles& angles) {
    scene.setAmbient(kAmbient);
    scene.addLight(kLightA);
    scene.addLight(kLightB);
    scene.setDepthLimit(kDepthLimit);

    Sphere core(kCoreMaterial, coreRadius(levels));
    Sphere orbiterY(kGreenMaterial, kOrbiterYRadius);
    Sphere orbiterX(kRedMaterial, kOrbiterXRadius);
    Sphere orbiterZ(kBlueMaterial, kOrbiterZRadius);
    Sphere bead(kGreenMaterial, kBeadRadius);

    // Each chain multiplies on the right, so the call made last acts first:
    // an orbiter is moved out along its arm, turned about the axis through
    // the origin, then carried to the core's centre.
    Mat4 m;
    m = m.translate(kCoreCentre);
    core.transform(m);
    scene.addShape(core);

    m.setIdentity();
    m = m.translate(kCoreCentre);
    m = m.rotateY(angles.y);
    m = m.translate(kOrbiterYArm);
    orbiterY.transform(m);
    scene.addShape(orbiterY);

    m.setIdentity();
    m = m.translate(kCoreCentre);
    m = m.rotateX(angles.x);
    m = m.translate(kOrbiterXArm);
    orbiterX.transform(m);
    scene.addShape(orbiterX);

    m.setIdentity();
    m = m.translate(kCoreCentre);
    m = m.rotateZ(angles.z);
    m = m.translate(kOrbiterZArm);
    orbiterZ.transform(m);
    scene.addShape(orbiterZ);

    // Level stacks: every bead added is 0.18 above the one before, the heights
    // summed by the matrix products as beads are added.
    for (int c = 0; c < 2; ++c) {
        m.setIdentity();
        m = m.translate(kBeadBase[c]);
        bead.transform(m);
        m.setIdentity();
        m = m.translate(kBeadStep);
        const int count = beadCount(levels[c]);
        for (int k = 0; k < count; ++k) {
            scene.addShape(bead);
            bead.transform(m);
        }
        bead.resetTransform();
    }
}

ViewExtents frameView(const Camera& camera, const FrameSize& size) {
    const double halfHeight = std::tan(camera.fieldOfView * kDegreesToRadians / 2.0) * camera.planeDistance;
    ViewExtents view;
    // Compared in whole numbers, so that every enlargement of 175x90 takes
    // the plug-in's own branch. The quotients are floating-point (175 / 90 is
    // about 1.944, not 1).
    if (static_cast<long long>(size.width) * kImageHeight >= static_cast<long long>(size.height) * kImageWidth) {
        view.halfHeight = halfHeight;
        view.halfWidth = static_cast<double>(size.width) / static_cast<double>(size.height) * halfHeight;
    } else {
        view.halfWidth = static_cast<double>(kImageWidth) / static_cast<double>(kImageHeight) * halfHeight;
        view.halfHeight = static_cast<double>(size.height) / static_cast<double>(size.width) * view.halfWidth;
    }
    return view;
}

RenderJob frameRenderJob(const Scene& scene, Rgb* image, const FrameSize& size) {
    const Camera camera = scene.getCamera();
    Vec4 w = camera.eye - camera.lookAt;  // from the look-at point back to the eye
    w.normalize();
    Vec4 u = camera.up.cross(w);
    Vec4 v = w.cross(u);  // formed before u is normalised
    u.normalize();
    v.normalize();
    const ViewExtents view = frameView(camera, size);

    RenderJob job;
    job.firstRow = 0;
    job.rowStep = 1;
    job.halfWidth = view.halfWidth;
    job.halfHeight = view.halfHeight;
    job.centreOffset = w * -camera.planeDistance;
    job.horizontalAxis = u;
    job.verticalAxis = v;
    job.eye = camera.eye;
    job.scene = &scene;
    job.image = image;
    job.width = size.width;
    job.height = size.height;
    return job;
}

void renderFrame(const Waveform& waveform, const OrbitAngles& angles, Rgb* image, const FrameSize& size) {
    renderFrameRows(waveform, angles, image, size, 0, 1);
}

void traceRows(const RenderJob& part) {
    for (int y = part.firstRow; y < part.height; y += part.rowStep) {
        clearColorBuffer(part.image + static_cast<long>(y) * part.width, part.width);
    }
    renderImage(part);
}

RenderJob rowPart(const RenderJob& whole, int firstRow, int rowStep) {
    RenderJob part = whole;
    part.firstRow = firstRow;
    part.rowStep = rowStep;
    return part;
}

int rowPartCount(int height, int firstRow, int rowStep) {
    return firstRow < height ? (height - firstRow + rowStep - 1) / rowStep : 0;
}

namespace {

// `use` called with the render job of the frame's scene, which lives until
// it returns.
template <class Use>
void withFrameJob(const Waveform& waveform, const OrbitAngles& angles, Rgb* image, const FrameSize& size, const Use& use) {
    const ChannelLevels levels = measureLevels(waveform);
    Scene scene(size.width, size.height);
    buildFrameScene(scene, levels, angles);
    use(frameRenderJob(scene, image, size));
}

}  // namespace

void renderFrameSplit(const Waveform& waveform, const OrbitAngles& angles, Rgb* image, const FrameSize& size, int parts,
                      const TraceJobs& traceAll) {
    withFrameJob(waveform, angles, image, size, [&](const RenderJob& job) {
        std::vector<RenderJob> jobs;
        jobs.reserve(static_cast<std::size_t>(parts));
        for (int k = 0; k < parts; ++k) jobs.push_back(rowPart(job, k, parts));
        traceAll(jobs);
    });
}

void renderFrameJob(const Waveform& waveform, const OrbitAngles& angles, Rgb* image, const FrameSize& size,
                    const TraceJob& trace) {
    withFrameJob(waveform, angles, image, size, trace);
}

void renderFrameRows(const Waveform& waveform, const OrbitAngles& angles, Rgb* image, const FrameSize& size, int firstRow,
                     int rowStep) {
    withFrameJob(waveform, angles, image, size,
                 [&](const RenderJob& job) { traceRows(rowPart(job, firstRow, rowStep)); });
}

}  // namespace tallix
