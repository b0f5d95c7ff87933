#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

#include "scene/scene.h"
#include "scene/sphere.h"
#include "tracer/flat_scene.h"
#include "tracer/trace_log.h"

namespace tallix {
namespace {

// Clusters of overlapping spheres, many of them transparent with various
// indices, lit by two lights and looked at from inside and outside: the
// flattened tracer, with all its shortcuts for rays refracted into a sphere,
// gives what the plain shape-by-shape tracer gives, bits and debug lines.
TEST(PlainTrace, OverlappingTransparentSpheres) {
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), angle(0.0, 6.3), size(0.1, 1.2);
    for (int trial = 0; trial < 30; ++trial) {
        Scene scene(8, 8);
        scene.setAmbient({0.6, 0.6, 0.6});
        scene.addLight({Vec4::point(5, 3, 10), {1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
        scene.addLight({Vec4::point(-3, 5, 8), {1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
        scene.setDepthLimit(1 + trial % 3);
        const int n = 2 + trial % 9;
        for (int k = 0; k < n; ++k) {
            const double index = k % 3 == 0 ? 1.0 : k % 3 == 1 ? 1.5 : 0.8;
            const MaterialProps props{"m", {0.5, 0.2, 0.5}, {0.3, 0.3, 0.3}, {0.2, 0.2, 0.2}, 300.0, 0.5, index,
                                      k % 4 == 3 ? 0.0 : 0.5 + 0.5 * (k % 2)};
            Sphere sphere(props, size(rng));
            // Close together about (0, 0, -3): most overlap one another.
            sphere.transform(Mat4()
                                 .translate(Vec4::direction(0.6 * unit(rng), 0.6 * unit(rng), -3 + 0.6 * unit(rng)))
                                 .rotateX(angle(rng))
                                 .rotateZ(angle(rng)));
            scene.addShape(sphere);
        }
        for (int r = 0; r < 60; ++r) {
            const Vec4 origin = r % 5 ? Vec4::point() : Vec4::point(0.3 * unit(rng), 0.3 * unit(rng), -3);
            const Ray ray{origin, unitByReciprocal(Vec4::direction(0.3 * unit(rng), 0.3 * unit(rng), -1.0))};
            std::ostringstream flatLog, plainLog;
            Rgb flat{}, plain{};
            std::ostream* previous = traceLog();
            setTraceLog(&flatLog);
            FlatScene(scene, {scene.depthLimit(), origin, 100.0}).trace(ray, 1.0, flat, 1);
            setTraceLog(&plainLog);
            scene.trace(ray, 1.0, plain, 1, scene.depthLimit(), origin, 100.0);
            setTraceLog(previous);
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(std::memcmp(&flat[c], &plain[c], sizeof(double)), 0)
                    << "trial " << trial << " ray " << r << ": " << flat[c] << " vs " << plain[c];
            EXPECT_EQ(flatLog.str(), plainLog.str()) << "trial " << trial << " ray " << r;
        }
    }
}

// Spheres in a row alike but for their shininess or specular colour, each lit
// with its own highlight: the flattened tracer shares a sphere's light pairs
// with the one before it only where they are truly alike.
TEST(PlainTrace, SpheresAlikeButInShininessKeepTheirOwnHighlights) {
    Scene scene(8, 8);
    scene.setAmbient({0.1, 0.1, 0.1});
    scene.addLight({Vec4::point(0, 2, 1), {1, 1, 1}, {0.8, 0.8, 0.8}, {1, 1, 1}});
    const double shininess[] = {300.0, 2.0, 2.0, 40.0, 40.0, 1.0, 300.0};
    for (int k = 0; k < 7; ++k) {
        const double specular = k == 4 ? 0.9 : 0.5;
        const MaterialProps props{"m", {0.2, 0.2, 0.2}, {0.4, 0.3, 0.2}, {specular, specular, specular},
                                  shininess[k], 0.0, 1.0, 0.0};
        Sphere sphere(props, 0.45);
        sphere.transform(Mat4().translate(Vec4::direction(-3.0 + k, 0.0, -4.0)));
        scene.addShape(sphere);
    }
    int differing = 0;
    for (int i = 0; i <= 140; ++i)
        for (int j = 0; j <= 8; ++j) {
            const Ray ray{Vec4::point(), unitByReciprocal(Vec4::direction(-0.9 + i * 0.0129, -0.12 + j * 0.03, -1.0))};
            Rgb flat{}, plain{};
            FlatScene(scene, {scene.depthLimit(), Vec4::point(), 100.0}).trace(ray, 1.0, flat, 1);
            scene.trace(ray, 1.0, plain, 1, scene.depthLimit(), Vec4::point(), 100.0);
            for (int c = 0; c < 3; ++c) differing += std::memcmp(&flat[c], &plain[c], sizeof(double)) != 0;
        }
    EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace tallix
