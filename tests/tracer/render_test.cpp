/*
 * Checks the view directions computed for pixels, then whole images rendered through them. The
 * plane tests trace nothing, so their jobs carry a null image. The rendering tests share a fixture
 * with one lit sphere, a zeroed buffer and a silenced trace log; rendering adds into the buffer,
 * so its earlier contents are part of each expectation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "frame/frame_driver.h"
#include "scene/scene.h"
#include "scene/sphere.h"
#include "tracer/render.h"
#include "tracer/trace_log.h"

namespace tallix {
namespace {

// The frame's job: default camera, 175 x 90.
RenderJob defaultJob(const Scene& scene, Rgb* image) { return frameRenderJob(scene, image, FrameSize{}); }

TEST(ImagePlane, CornersAndCentreRow) {
    const Scene scene(175, 90);
    const RenderJob job = defaultJob(scene, nullptr);
    const ImagePlane plane(job);
    // The table fits v = (88 - 2 * row) / 90: 88/90 for row 0, 0 for row 44, -1 for row 89. The
    // rows are therefore not symmetric about the eye's plane.
    struct Case {
        int row, column;
        double x, y, z;
    } cases[] = {
        {0, 0, -0.699, 0.352, -0.623},   // upper-left corner, v = 88/90
        {89, 174, 0.693, -0.360, -0.624},
        {44, 0, -0.747, 0.0, -0.665},    // v = 0: the horizontal plane through the eye
    };
    for (const Case& c : cases) {
        const Vec4 d = plane.direction(plane.rowOffset(c.row), c.column);
        EXPECT_NEAR(d.x, c.x, 5e-4) << c.row;
        EXPECT_NEAR(d.y, c.y, 5e-4) << c.row;
        EXPECT_NEAR(d.z, c.z, 5e-4) << c.row;
        EXPECT_EQ(d.w, 0.0);
    }
    // Exact on purpose: row 44 must give zero itself, with no rounding left over.
    EXPECT_EQ(plane.rowOffset(44).y, 0.0);
}

// Four at a time, the directions are the one-by-one ones to the last bit,
// for odd image sizes and views too.
TEST(ImagePlane, DirectionsSideBySideAreTheSame) {
    const Scene scene(175, 90);
    for (const FrameSize size : {FrameSize{}, FrameSize{1920, 1080}, FrameSize{7, 3}}) {
        RenderJob job = defaultJob(scene, nullptr);
        job.width = size.width, job.height = size.height;
        job.halfWidth = job.halfHeight * size.width / size.height;
        job.horizontalAxis = unitByReciprocal(Vec4::direction(1, 0.1, -0.2));
        const ImagePlane plane(job);
        // Samples the rows: the step is 1 + 90 / 7 = 13 for height 90, but 1 for height 3.
        for (int row = 0; row < size.height; row += 1 + size.height / 7) {
            const Vec4 offset = plane.rowOffset(row);
            for (int column = 0; column < size.width; column += 4) {
                Vec4 four[4];
                // The last group is short when the width is no multiple of 4: at width 175 it
                // starts at column 172 and holds 3.
                const int count = std::min(4, size.width - column);
                plane.directions(offset, column, count, four);
                for (int l = 0; l < count; ++l) {
                    const Vec4 one = plane.direction(offset, column + l);
                    // Comparing bytes also tells 0.0 from -0.0, which == would let pass.
                    EXPECT_EQ(std::memcmp(&one, &four[l], sizeof(Vec4)), 0) << row << "," << column + l;
                }
            }
        }
    }
}

class RenderTest : public testing::Test {
protected:
    RenderTest() : scene(175, 90), image(175 * 90) {
        // The log is global state, so it is saved before being switched off and the destructor
        // puts it back.
        previousLog = traceLog();
        setTraceLog(nullptr);
        scene.setDepthLimit(3);
        scene.addLight({Vec4::point(5, 3, 10), {1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
        Sphere sphere({"s", {0.5, 0.2, 0.5}, {0.3, 0.3, 0.3}, {0.2, 0.2, 0.2}, 300, 0.5, 1.0, 0.0}, 1.0);
        sphere.transform(Mat4().translate(Vec4::direction(0, 0, -2)));
        scene.addShape(sphere);
    }
    ~RenderTest() override { setTraceLog(previousLog); }

    Scene scene;
    std::vector<Rgb> image;
    std::ostream* previousLog;
};

TEST_F(RenderTest, SceneWithoutShapesLeavesZeros) {
    const Scene empty(175, 90);
    renderImage(defaultJob(empty, image.data()));
    for (const Rgb& sample : image) EXPECT_EQ(sample, (Rgb{0, 0, 0}));
}

TEST_F(RenderTest, InterleavedRowsMatchTheFullImage) {
    std::vector<Rgb> full(175 * 90);
    renderImage(defaultJob(scene, full.data()));

    const Rgb untouched{-1, -1, -1};
    std::vector<Rgb> odd(175 * 90, untouched);
    // Odd rows are added into -1, so compare them rendered into zeros.
    for (int y = 1; y < 90; y += 2)
        for (int i = 0; i < 175; ++i) odd[y * 175 + i] = {0, 0, 0};
    RenderJob job = defaultJob(scene, odd.data());
    // The job still points at the start of the full-size buffer: rows 1, 3 and so on to 89 land at
    // their own offsets, not packed together.
    job.firstRow = 1;
    job.rowStep = 2;
    renderImage(job);
    for (int y = 0; y < 90; ++y)
        for (int i = 0; i < 175; ++i) {
            const Rgb& expected = (y % 2) ? full[y * 175 + i] : untouched;
            ASSERT_EQ(odd[y * 175 + i], expected) << y << "," << i;
        }
    // The centre of the picture sees the sphere.
    EXPECT_GT(full[44 * 175 + 87][0], 0.0);
}

TEST_F(RenderTest, SceneHandedInIsUnchanged) {
    // Addresses are kept, so replacing the shape or its material would show even if the new one
    // were equal.
    const Shape* shape = scene.shapes()[0].get();
    const Material* material = shape->getMaterial();
    renderImage(defaultJob(scene, image.data()));
    ASSERT_EQ(scene.shapes().size(), 1u);
    EXPECT_EQ(scene.shapes()[0].get(), shape);
    EXPECT_EQ(shape->getMaterial(), material);
    EXPECT_EQ(shape->getMatrix()[14], -2.0);
}

}  // namespace
}  // namespace tallix
