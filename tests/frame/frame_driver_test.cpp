/*
 * Checks the steps from sound to a scene ready for tracing: waveform bytes become channel levels,
 * levels become bead counts and a core radius, and these with the orbit angles become shapes. The
 * last test covers the camera values handed to the tracer. No picture is traced here, so a failure
 * points at the set-up and not at the shading. The scene tests rely on the order of the shapes:
 * the core, three orbiters, then the beads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "frame/frame_driver.h"
#include "scene/scene.h"
#include "scene/sphere.h"

namespace tallix {
namespace {

// Alternating values make each of the 575 neighbouring pairs differ by the same amount, so the
// expected level can be worked out by hand.
void fill(unsigned char (&channel)[576], unsigned char even, unsigned char odd) {
    for (int j = 0; j < 576; ++j) channel[j] = (j % 2) ? odd : even;
}

TEST(FrameDriver, ChannelLevels) {
    struct Case {
        unsigned char even, odd;
        int level;
    } cases[] = {
        {0x80, 0x80, 0},    // silence, whatever the value
        {0x00, 0x00, 0},
        {0x7F, 0x80, 1},    // bytes are unsigned: 0x80 is 128, each step 1, 575 / 288
        {0x00, 0xFF, 127},  // 509 before the limit
        {0x70, 0x90, 63},   // 575 x 32 / 288, the fraction dropped
    };
    for (const Case& c : cases) {
        unsigned char channel[576];
        fill(channel, c.even, c.odd);
        EXPECT_EQ(channelLevel(channel), c.level) << int(c.even) << "/" << int(c.odd);
    }
}

TEST(FrameDriver, BeadsAndCoreRadius) {
    EXPECT_EQ(beadCount(11), 0);
    EXPECT_EQ(beadCount(12), 1);
    // A bead stands for 12 full levels: 127 / 12 gives 10, the remainder dropped.
    EXPECT_EQ(beadCount(127), 10);
    EXPECT_EQ(coreRadius({0, 0}), 0.3);
    EXPECT_EQ(coreRadius({127, 127}), 1.0);
    // The three radii fit 0.3 plus 0.7 times the mean level over 127: here the mean is 63.5, half
    // the range, so 0.3 + 0.35.
    EXPECT_DOUBLE_EQ(coreRadius({127, 0}), 0.65);
}

struct SceneCase {
    ChannelLevels levels;
    int shapes;
    int beadsLeft;
};

TEST(FrameDriver, SceneShapesFollowTheLevels) {
    const SceneCase cases[] = {{{0, 0}, 4, 0}, {{127, 127}, 24, 10}, {{127, 0}, 14, 10}, {{0, 60}, 9, 0}};
    OrbitAngles angles;
    angles.advance();
    for (const SceneCase& c : cases) {
        Scene scene(175, 90);
        buildFrameScene(scene, c.levels, angles);
        // Fatal on purpose: the loop below indexes the shapes by this count. For levels 0 and 60
        // it is 4 + 0 + 5 = 9.
        ASSERT_EQ(static_cast<int>(scene.shapes().size()), c.shapes);
        EXPECT_EQ(scene.lights().size(), 2u);
        EXPECT_EQ(scene.depthLimit(), 3);
        EXPECT_EQ(scene.ambient()[0], 0.6);
        // Beads of channel 0 first, bottom up at x = -2, then channel 1's at x = 2.
        for (int k = 0; k < c.shapes - 4; ++k) {
            const Mat4 m = scene.shapes()[4 + k]->getMatrix();
            const bool left = k < c.beadsLeft;
            // The index restarts for channel 1: with ten beads on the left, k = 10 is the right
            // stack's bead 0, at y = -1.
            const int index = left ? k : k - c.beadsLeft;
            EXPECT_EQ(m[12], left ? -2.0 : 2.0);
            EXPECT_NEAR(m[13], -1.0 + 0.18 * index, 1e-12);
            EXPECT_EQ(m[14], -2.0);
        }
    }
}

TEST(FrameDriver, OrbitersOnTheirCircles) {
    OrbitAngles angles;
    angles.advance();
    EXPECT_EQ(angles.y, 0.4);
    EXPECT_EQ(angles.x, 0.3);
    EXPECT_EQ(angles.z, 0.5);
    Scene scene(175, 90);
    buildFrameScene(scene, {0, 0}, angles);
    const Vec4 centres[4] = {Vec4::point(0, 0, -2), Vec4::point(std::cos(0.4), 0, -2 - std::sin(0.4)),
                             Vec4::point(0, std::cos(0.3), -2 + std::sin(0.3)),
                             Vec4::point(-std::cos(0.5), -std::sin(0.5), -2)};
    const double radii[4] = {0.3, 0.15, 0.1, 0.17};
    for (int i = 0; i < 4; ++i) {
        // Sending the default point through a shape's matrix gives its centre in the scene, to
        // compare with the circle's formula.
        const Vec4 c = scene.shapes()[i]->getMatrix().transformVec(Vec4::point());
        EXPECT_NEAR(c.x, centres[i].x, 1e-15) << i;
        EXPECT_NEAR(c.y, centres[i].y, 1e-15) << i;
        EXPECT_NEAR(c.z, centres[i].z, 1e-15) << i;
        // The cast is unchecked, so the first four shapes must stay spheres.
        EXPECT_EQ(static_cast<const Sphere&>(*scene.shapes()[i]).geometry().radius, radii[i]);
    }
}

TEST(FrameDriver, ViewBasisOfTheDefaultCamera) {
    const Scene scene(175, 90);
    const RenderJob job = frameRenderJob(scene, nullptr, FrameSize{});
    EXPECT_EQ(job.centreOffset.z, -1.0);
    EXPECT_EQ(job.horizontalAxis.x, 1.0);
    EXPECT_EQ(job.verticalAxis.y, 1.0);
    EXPECT_EQ(job.eye.w, 1.0);
    // 0.57735 is tan 30 degrees: at distance 1 the view spans 60 degrees from bottom to top.
    EXPECT_NEAR(job.halfHeight, 0.57735, 1e-5);
    EXPECT_EQ(job.halfWidth, 175.0 / 90.0 * job.halfHeight);
    EXPECT_EQ(job.width, 175);
    EXPECT_EQ(job.height, 90);
    EXPECT_EQ(job.firstRow, 0);
    EXPECT_EQ(job.rowStep, 1);
}

}  // namespace
}  // namespace tallix
