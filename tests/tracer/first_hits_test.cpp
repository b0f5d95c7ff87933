#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>

#include "scene/scene.h"
#include "scene/sphere.h"
#include "tracer/flat_scene.h"
#include "tracer/trace_log.h"

namespace tallix {
namespace {

// Rays from one origin, their first hits found up to eight side by side, then
// traced on from there, one by one and as a group: the same colours, to the
// last bit, and the same debug lines in the same order as tracing each ray
// whole. Turned and moved spheres, some transparent, some of them around the
// origin, some of a fractional shininess (whose powers of negative cosines are
// not bounded); one to three lights (three are shaded a group of two at a
// time); groups of one to sixteen rays.
TEST(FirstHits, TracingOnFromThemIsTracingWhole) {
    if (!fourLanesAvailable()) GTEST_SKIP() << "no four-lane SIMD here";
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), angle(0.0, 6.3), size(0.05, 1.5);
    long hits = 0;
    for (int trial = 0; trial < 40; ++trial) {
        Scene scene(16, 9);
        scene.setAmbient({0.6, 0.6, 0.6});
        scene.addLight({Vec4::point(5, 3, 10), {1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
        if (trial % 3 > 0) scene.addLight({Vec4::point(-3, 5, 8), {1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
        if (trial % 3 > 1) scene.addLight({Vec4::point(0, -6, 4), {1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
        scene.setDepthLimit(1 + trial % 4);
        const int n = 1 + trial % 12;
        for (int k = 0; k < n; ++k) {
            const MaterialProps props{"m", {0.5, 0.2, 0.5}, {0.3, 0.3, 0.3}, {0.2, 0.2, 0.2}, k % 4 == 3 ? 47.5 : 300.0,
                                      0.5, k % 3 ? 1.0 : 1.3, k % 2 ? 0.0 : 1.0};
            Sphere sphere(props, size(rng));
            sphere.transform(Mat4()
                                 .translate(Vec4::direction(2 * unit(rng), 2 * unit(rng), -3 + 2 * unit(rng)))
                                 .rotateY(angle(rng))
                                 .rotateX(angle(rng))
                                 .translate(Vec4::direction(0.3 * unit(rng), 0.3 * unit(rng), 0)));
            scene.addShape(sphere);
        }
        const std::uint64_t all = ~std::uint64_t{0} >> (64 - n);
        for (int group = 0; group < 30; ++group) {
            const Vec4 eye = group % 3 ? Vec4::point() : Vec4::point(unit(rng), unit(rng), -2 + unit(rng));
            const FlatScene flat(scene, {scene.depthLimit(), eye, 100.0});
            const int count = 1 + group % FlatScene::kGroup;
            Vec4 directions[FlatScene::kGroup];
            for (int l = 0; l < count; ++l)
                directions[l] = unitByReciprocal(Vec4::direction(0.8 * unit(rng), 0.8 * unit(rng), -1.0));
            FlatScene::FirstHit first[FlatScene::kGroup];
            for (int l = 0; l < count; l += 8)
                ASSERT_TRUE(flat.firstHits(eye, directions + l, std::min(8, count - l), all, first + l));
            std::ostringstream wholesLog, togetherLog;
            Rgb wholes[FlatScene::kGroup]{}, together[FlatScene::kGroup]{};
            for (int l = 0; l < count; ++l) {
                setTraceLog(&wholesLog);
                flat.trace({eye, directions[l]}, 1.0, wholes[l], 1, &all);
            }
            setTraceLog(&togetherLog);
            flat.traceGroup(eye, directions, count, together, 1, first);
            setTraceLog(nullptr);
            EXPECT_EQ(std::memcmp(wholes, together, sizeof together), 0) << "trial " << trial << " group " << group;
            EXPECT_EQ(wholesLog.str(), togetherLog.str()) << "trial " << trial << " group " << group;
            for (int l = 0; l < count; ++l) {
                const Ray ray{eye, directions[l]};
                std::ostringstream wholeLog, onLog;
                Rgb whole{}, on{};
                setTraceLog(&wholeLog);
                flat.trace(ray, 1.0, whole, 1, &all);
                setTraceLog(&onLog);
                if (first[l].sphere >= 0) flat.traceFrom(ray, 1.0, on, 1, first[l]);
                setTraceLog(nullptr);
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(std::memcmp(&whole[c], &on[c], sizeof(double)), 0)
                        << "trial " << trial << " group " << group << " lane " << l << ": " << whole[c] << " " << on[c];
                EXPECT_EQ(wholeLog.str(), onLog.str());
                hits += first[l].sphere >= 0;
            }
        }
    }
    EXPECT_GT(hits, 500);
}

// Rows of neighbouring rays across one sphere (set up four at a time), as a
// picture's groups run: transparent or not, seen from outside and from
// within, with the cut-off across it. Traced as a group, each ray gives what
// it gives traced whole.
TEST(FirstHits, RowsAcrossOneSphereAreTracedAsEachWhole) {
    if (!fourLanesAvailable()) GTEST_SKIP() << "no four-lane SIMD here";
    struct Case {
        double transparency, index;
        Vec4 eye;
        double cutOff;
    };
    const Case cases[] = {
        {0.0, 1.0, Vec4::point(), 100.0},           {0.5, 1.3, Vec4::point(), 100.0},
        {0.5, 1.3, Vec4::point(), 2.9},             {0.0, 1.0, Vec4::point(), 3.1},
        {0.5, 1.0, Vec4::point(0.2, 0.1, -3.2), 100.0}, {0.5, 1.3, Vec4::point(0.2, 0.1, -3.2), 100.0},
        {0.5, 1.3, Vec4::point(0.2, 0.1, -3.2), 2.3},
        {1.0, 2.5, Vec4::point(0.3, -0.2, 0.5), 100.0},
    };
    long beyond = 0;
    for (const Case& c : cases) {
        Scene scene(16, 9);
        scene.setAmbient({0.6, 0.6, 0.6});
        scene.addLight({Vec4::point(5, 3, 10), {1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
        scene.addLight({Vec4::point(-3, 5, 8), {1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
        scene.setDepthLimit(3);
        const MaterialProps props{"m", {0.5, 0.2, 0.5}, {0.3, 0.3, 0.3}, {0.2, 0.2, 0.2}, 300.0, 0.5, c.index,
                                  c.transparency};
        Sphere sphere(props, 1.5);
        sphere.transform(Mat4().translate(Vec4::direction(0.0, 0.0, -4.0)));
        scene.addShape(sphere);
        // Beside it, and behind it where the rays from within leave it, and
        // an opaque one farther, that what they bring is seen.
        Sphere beside(props, 0.4), behind(props, 1.6);
        beside.transform(Mat4().translate(Vec4::direction(1.2, 0.9, -2.2)));
        behind.transform(Mat4().translate(Vec4::direction(0.3, 0.2, -7.2)));
        scene.addShape(beside);
        scene.addShape(behind);
        MaterialProps opaque = props;
        opaque.transparency = 0.0;
        Sphere wall(opaque, 4.0);
        wall.transform(Mat4().translate(Vec4::direction(0.0, 0.0, -14.0)));
        scene.addShape(wall);
        const std::uint64_t all = 15;
        const FlatScene flat(scene, {scene.depthLimit(), c.eye, c.cutOff});
        // From within, toward the sphere behind.
        const double far = c.eye.z < -2.0 ? -8.0 : -4.0;
        for (int row = -4; row <= 4; ++row) {
            Vec4 directions[FlatScene::kGroup];
            for (int l = 0; l < FlatScene::kGroup; ++l) {
                const Vec4 at = Vec4::point(-1.7 + 0.22 * l, 0.35 * row, far);
                directions[l] = unitByReciprocal(at - c.eye);
            }
            FlatScene::FirstHit first[FlatScene::kGroup];
            for (int l = 0; l < FlatScene::kGroup; l += 8) ASSERT_TRUE(flat.firstHits(c.eye, directions + l, 8, all, first + l));
            std::ostringstream wholesLog, togetherLog;
            Rgb wholes[FlatScene::kGroup]{}, together[FlatScene::kGroup]{};
            setTraceLog(&wholesLog);
            for (int l = 0; l < FlatScene::kGroup; ++l) flat.trace({c.eye, directions[l]}, 1.0, wholes[l], 1, &all);
            setTraceLog(&togetherLog);
            flat.traceGroup(c.eye, directions, FlatScene::kGroup, together, 1, first);
            setTraceLog(nullptr);
            EXPECT_EQ(std::memcmp(wholes, together, sizeof together), 0) << "cut-off " << c.cutOff << " row " << row;
            EXPECT_EQ(wholesLog.str(), togetherLog.str()) << "cut-off " << c.cutOff << " row " << row;
            for (int l = 0; l < FlatScene::kGroup; ++l) {
                const Vec4 fromEye = first[l].point - c.eye;
                beyond += first[l].sphere >= 0 && std::sqrt(dot(fromEye, fromEye)) > c.cutOff;
            }
        }
    }
    EXPECT_GT(beyond, 20);
}

// Spheres that are only moved take a shorter way into object space and back;
// it must give the exact test's bits, zeros' signs too. Centres, eyes and
// directions here have zero and minus-zero components (so have object-space
// origins, directions and hits), beside turned spheres: each first hit is
// the plain search's sphere and point, to the bit.
TEST(FirstHits, MovedSpheresGiveThePlainSearchsHits) {
    if (!fourLanesAvailable()) GTEST_SKIP() << "no four-lane SIMD here";
    const double values[] = {0.0, -0.0, 0.5, -0.5, 1.0, 0.25, -2.0};
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> pick(0, 6);
    const auto value = [&] { return values[pick(rng)]; };
    long hits = 0;
    for (int trial = 0; trial < 300; ++trial) {
        Scene scene(16, 9);
        const MaterialProps props{"m", {0.5, 0.2, 0.5}, {0.3, 0.3, 0.3}, {0.2, 0.2, 0.2}, 30.0, 0.0, 1.0, 0.0};
        const int n = 1 + trial % 6;
        for (int k = 0; k < n; ++k) {
            Sphere sphere(props, k % 2 ? 0.5 : 1.0);
            Mat4 m = Mat4().translate(Vec4::direction(value(), value(), -3.0 + value()));
            if (k == 3) m = m.rotateY(0.7);
            sphere.transform(m);
            scene.addShape(sphere);
        }
        const std::uint64_t all = ~std::uint64_t{0} >> (64 - n);
        for (int group = 0; group < 20; ++group) {
            const Vec4 eye = Vec4::point(value(), value(), value());
            const FlatScene flat(scene, {scene.depthLimit(), eye, 100.0});
            const int count = 1 + group % 8;
            Vec4 directions[8];
            for (int l = 0; l < count; ++l)
                directions[l] = unitByReciprocal(Vec4::direction(value(), value(), value()));
            FlatScene::FirstHit first[8];
            ASSERT_TRUE(flat.firstHits(eye, directions, count, all, first));
            for (int l = 0; l < count; ++l) {
                const Ray ray{eye, directions[l]};
                int sphere = -1;
                Vec4 point;
                double nearest = 0.0;
                for (int k = 0; k < n; ++k) {
                    Vec4 q;
                    if (!scene.shapes()[k]->intersect(ray, q)) continue;
                    const Vec4 fromEye = q - eye;
                    const double distance2 = dot(fromEye, fromEye);
                    if (sphere < 0 || distance2 < nearest) sphere = k, point = q, nearest = distance2;
                }
                ASSERT_EQ(first[l].sphere, sphere) << "trial " << trial << " group " << group << " lane " << l;
                if (sphere < 0) continue;
                EXPECT_EQ(std::memcmp(&first[l].point, &point, sizeof point), 0)
                    << "trial " << trial << " group " << group << " lane " << l << ": " << first[l].point.x << " "
                    << first[l].point.y << " " << first[l].point.z;
                ++hits;
            }
        }
    }
    EXPECT_GT(hits, 300);
}

}  // namespace
}  // namespace tallix
