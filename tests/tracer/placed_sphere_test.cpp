#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "scene/scene.h"
#include "scene/sphere.h"
#include "tracer/placed_sphere.h"
#include "tracer/trace.h"

namespace tallix {
namespace {

// Rays refracted out of a sphere, as the engine makes them from a hit on
// its inside (any indices, the way out at any angle, near and far from the
// origin): those clearly in front of the surface (kClearlyInFront) miss that
// sphere in the exact test, so the search may leave it out. Grazing ones are
// made too, and nothing is claimed for them; they miss as well, so the
// threshold is far on the safe side.
TEST(PlacedSphere, RaysRefractedOutClearlyInFrontMissTheirSphere) {
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), angle(0.0, 6.3), size(0.01, 3.0), index(0.5, 2.0);
    const MaterialProps glass{"m", {0.5, 0.2, 0.5}, {0.3, 0.3, 0.3}, {0.2, 0.2, 0.2}, 300.0, 0.5, 1.0, 0.5};
    const double grazing[] = {0.2, 1e-3, 1e-6, 1e-9, 1e-12};
    long clear = 0, checked = 0;
    for (int trial = 0; trial < 60; ++trial) {
        Scene scene(8, 8);
        Sphere sphere(glass, size(rng));
        const double far = trial % 3 == 0 ? 100.0 : 3.0;
        sphere.transform(Mat4()
                             .translate(Vec4::direction(far * unit(rng), far * unit(rng), far * unit(rng)))
                             .rotateX(angle(rng))
                             .rotateY(angle(rng)));
        scene.addShape(sphere);
        const PlacedSphere s = placeSpheres(scene)[0];
        if (!s.shadowLeavesIt) continue;
        for (int r = 0; r < 100; ++r) {
            // A hit on the inside, from near the centre.
            const Vec4 from = offsetPoint(s.worldCentre, 0.5 * s.geometry.radius,
                                          unitByReciprocal(Vec4::direction(unit(rng), unit(rng), unit(rng))));
            const Ray inside{from, unitByReciprocal(Vec4::direction(unit(rng), unit(rng), unit(rng)))};
            Vec4 hit;
            ASSERT_TRUE(intersectPlacedSphere(s.matrix, s.inverse, s.geometry, inside, hit));
            Vec4 outward, toViewer;
            unitsByReciprocal(hit - s.worldCentre, inside.origin - hit, outward, toViewer);
            // Now and then a way out that grazes the surface: along it, tipped
            // out by the given cosine.
            Vec4 dir = inside.direction;
            if (r % 4 == 0) {
                const Vec4 along = unitByReciprocal(outward.cross(Vec4::direction(unit(rng), unit(rng), unit(rng))));
                const double tip = grazing[r / 4 % 5];
                dir = unitByReciprocal(offsetPoint(Vec4::point(along.x, along.y, along.z), tip, outward) - Vec4::point());
            }
            const double c = dot(dir, outward);
            if (!(c > 0.0)) continue;
            Vec4 bent;
            // The grazing ones unbent (indices alike, as the frame's core).
            if (!tracing::refractedDirection(dir, -outward, c, r % 4 == 0 ? 1.0 : index(rng), bent)) continue;
            const Ray out{offsetPoint(hit, tracing::kStartOffset, bent), unitByReciprocal(bent)};
            ++checked;
            if (!(dot(out.direction, outward) > kClearlyInFront)) continue;
            ++clear;
            Vec4 again;
            EXPECT_FALSE(intersectPlacedSphere(s.matrix, s.inverse, s.geometry, out, again))
                << "trial " << trial << " ray " << r << " cosine " << dot(out.direction, outward);
        }
    }
    EXPECT_GT(clear, 2000);
    EXPECT_GT(checked - clear, 200);
}

// ExactTest against intersectPlacedSphere, to the bit, one test object for
// spheres after spheres as the searches use it: spheres only moved (one by
// a translation with zeros in it) and one turned (the whole transforms);
// rays aimed at them, their components now and then replaced by values
// where the short way does not hold (zeros of either sign, values whose
// squares underflow or overflow, infinities, NaN, w not one or zero).
TEST(PlacedSphere, ExactTestIsIntersectPlacedSphere) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double special[] = {0.0, -0.0, 1e-310, 1e-170, 1e170, inf, -inf, nan};
    const MaterialProps m{"m", {0.5, 0.2, 0.5}, {0.3, 0.3, 0.3}, {0.2, 0.2, 0.2}, 30.0, 0.5, 1.0, 0.5};
    const Mat4 placements[] = {Mat4().translate(Vec4::direction(1.5, -2.0, 7.0)),
                               Mat4().translate(Vec4::direction(0.0, 3.0, -0.0)),
                               Mat4().translate(Vec4::direction(-40.0, 0.25, 12.0)),
                               Mat4().translate(Vec4::direction(2.0, 1.0, 5.0)).rotateY(0.7)};
    Scene scene(8, 8);
    for (const Mat4& placement : placements) {
        Sphere sphere(m, 1.25);
        sphere.transform(placement);
        scene.addShape(sphere);
    }
    const std::vector<PlacedSphere> spheres = placeSpheres(scene);
    ASSERT_TRUE(spheres[0].movedOnly && spheres[1].movedOnly && spheres[2].movedOnly);
    ASSERT_FALSE(spheres[3].movedOnly);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 7), which(0, 11);
    long hits = 0, shortWay = 0;
    for (int r = 0; r < 20000; ++r) {
        // From somewhere around, toward one of the spheres (some miss).
        const PlacedSphere& target = spheres[r % spheres.size()];
        const Vec4 from = Vec4::point(20.0 * unit(rng), 20.0 * unit(rng), 20.0 * unit(rng));
        const Vec4 aim = offsetPoint(target.worldCentre, 1.5, Vec4::direction(unit(rng), unit(rng), unit(rng)));
        Ray ray{from, unitByReciprocal(aim - from)};
        // Now and then one component (of 12: the origin's and the
        // direction's x, y, z, w) unlike any the short way takes.
        if (r % 3 == 0) {
            double* component[] = {&ray.origin.x,    &ray.origin.y,    &ray.origin.z,    &ray.origin.w,
                                   &ray.direction.x, &ray.direction.y, &ray.direction.z, &ray.direction.w};
            const int c = which(rng) % 8;
            *component[c] = c == 3 ? (r % 2 ? 0.5 : special[pick(rng)]) : c == 7 ? (r % 2 ? 1e-3 : special[pick(rng)])
                                                                             : special[pick(rng)];
        }
        ExactTest test(ray);
        for (std::size_t k = 0; k < spheres.size(); ++k) {
            const PlacedSphere& s = spheres[(k + r) % spheres.size()];
            Vec4 expected{7, 7, 7, 7}, got{7, 7, 7, 7};
            const bool met = intersectPlacedSphere(s.matrix, s.inverse, s.geometry, ray, expected);
            ASSERT_EQ(test.hit(s, got), met) << "ray " << r << " sphere " << (k + r) % spheres.size();
            ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << "ray " << r << " sphere " << (k + r) % spheres.size();
            if (met) ++hits;
            if (met && s.movedOnly && nonZeroAndFinite(ray.direction.x, ray.direction.y, ray.direction.z)) ++shortWay;
        }
    }
    EXPECT_GT(hits, 5000);
    EXPECT_GT(shortWay, 3000);
}

}  // namespace
}  // namespace tallix
