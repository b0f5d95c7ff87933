/*
 * Checks that a scene owns what it holds, both when a shape is added and when the whole scene is
 * copied. Each test compares addresses while the source is alive, then destroys the source and
 * reads the values back. The order matters: only after the destruction do the reads show that
 * nothing still depends on it.
 */
#include <gtest/gtest.h>

#include "scene/scene.h"
#include "scene/sphere.h"

namespace tallix {
namespace {

MaterialProps props(const char* name) { return {name, {0.5, 0.2, 0.5}, {0.3, 0.3, 0.3}, {0.2, 0.2, 0.2}, 300, 0.5, 1.0, 0.0}; }

TEST(Scene, AddShapeKeepsAnIndependentCopyOfEachState) {
    Scene scene(175, 90);
    {
        Sphere sphere(props("a"), 1.0);
        for (int k = 0; k < 3; ++k) {
            // The moves add up on one sphere, so the copies should stand at x = 1, 2 and 3; shared
            // state would put them all at 3.
            sphere.transform(Mat4().translate(Vec4::direction(1, 0, 0)));
            scene.addShape(sphere);
        }
        for (const auto& shape : scene.shapes()) {
            EXPECT_NE(shape.get(), &sphere);
            EXPECT_NE(shape->getMaterial(), sphere.getMaterial());
        }
    }  // the argument and its material are gone
    ASSERT_EQ(scene.shapes().size(), 3u);
    for (int k = 0; k < 3; ++k) {
        // Element 12 is the x translation in column-major storage.
        EXPECT_EQ(scene.shapes()[k]->getMatrix()[12], k + 1);
        EXPECT_EQ(scene.shapes()[k]->props().name, "a");
    }
}

TEST(Scene, CopyIsDeepAndOutlivesItsSource) {
    auto source = std::make_unique<Scene>(175, 90);
    source->setAmbient({0.6, 0.6, 0.6});
    source->setDepthLimit(3);
    source->addLight({Vec4::point(5, 3, 10), {1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
    source->addLight({Vec4::point(-3, 5, 8), {1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
    source->addShape(Sphere(props("first"), 1.0));
    source->addShape(Sphere(props("second"), 0.5));

    const Scene copy(*source);
    ASSERT_EQ(copy.shapes().size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(copy.shapes()[i].get(), source->shapes()[i].get());
        // A new shape that still shared its material would pass the check above but fail here.
        EXPECT_NE(copy.shapes()[i]->getMaterial(), source->shapes()[i]->getMaterial());
    }
    source.reset();
    EXPECT_EQ(copy.shapes()[0]->props().name, "first");
    EXPECT_EQ(copy.shapes()[1]->props().name, "second");
    ASSERT_EQ(copy.lights().size(), 2u);
    // The second light is read, so the copy must keep the order as well as the count.
    EXPECT_EQ(copy.lights()[1].position.x, -3);
    EXPECT_EQ(copy.ambient()[0], 0.6);
    EXPECT_EQ(copy.depthLimit(), 3);
    EXPECT_EQ(copy.width(), 175);
    EXPECT_EQ(copy.height(), 90);
}

}  // namespace
}  // namespace tallix
