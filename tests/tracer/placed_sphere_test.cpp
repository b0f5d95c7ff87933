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

// ShadowHold's claim: from a start well inside a moved sphere toward a light
// well outside it, the exact test meets the sphere nearer than the light. The
// starts and lights are taken up to the margins' edges, where a looser margin
// fails (a start a hair inside grazes the tolerance).
TEST(PlacedSphere, ShadowHoldBlocksEveryWayOut) {
    const MaterialProps m{"m", {0.5, 0.2, 0.5}, {0.3, 0.3, 0.3}, {0.2, 0.2, 0.2}, 30.0, 0.5, 1.0, 0.5};
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), zeroOne(0.0, 1.0);
    long held = 0, edges = 0;
    for (int round = 0; round < 400; ++round) {
        const double radius = std::pow(10.0, 3.0 * zeroOne(rng) - 1.0);  // 0.1 to 100
        Sphere sphere(m, radius);
        sphere.transform(Mat4().translate(Vec4::direction(50.0 * unit(rng), 50.0 * unit(rng), 50.0 * unit(rng))));
        Scene scene(8, 8);
        scene.addShape(sphere);
        const PlacedSphere s = placeSpheres(scene)[0];
        const ShadowHold hold = shadowHoldOf(s);
        if (!s.shadowLeavesIt) {
            EXPECT_LT(hold.within2, 0.0);
            continue;
        }
        ASSERT_TRUE(s.movedOnly);
        const auto around = [&](double scale) {
            const Vec4 d = unitByReciprocal(Vec4::direction(unit(rng), unit(rng), unit(rng)));
            return Vec4::point(s.worldCentre.x + scale * radius * d.x, s.worldCentre.y + scale * radius * d.y,
                               s.worldCentre.z + scale * radius * d.z);
        };
        for (int k = 0; k < 100; ++k) {
            // Lights from a hair past 1.01 r to 1e6 r, and on the surface;
            // hits anywhere within, up to a hair short of 0.99 r, and a hair
            // short of the surface.
            const double lightScale = k % 4 == 0   ? 1.0100001
                                      : k % 4 == 1 ? 1e6 * (1.0 - 1e-9)
                                      : k % 8 == 2 ? 1.0 + 1e-12
                                                   : std::pow(10.0, 6.0 * zeroOne(rng));
            const Vec4 light = around(lightScale);
            const Vec4 hit = around(k % 3 == 0 ? 0.99 * (1.0 - 1e-6) : k % 3 == 1 ? 1.0 - 1e-12 : zeroOne(rng));
            ShadowHold one = hold;
            one.lightsBeyond = lightBeyond(s, light) ? 1 : 0;
            const Vec4 toLight = light - hit;
            const Ray shadowRay{offsetPoint(hit, tracing::kStartOffset, toLight), unitByReciprocal(toLight)};
            if (!holdsShadow(one, s.worldCentre, shadowRay.origin, 0)) continue;
            ++held;
            edges += k % 4 < 2 && k % 3 == 0;
            Vec4 q;
            ASSERT_TRUE(intersectPlacedSphere(s.matrix, s.inverse, s.geometry, shadowRay, q)) << round << " " << k;
            const Vec4 fromHit = q - hit;
            EXPECT_LT(dot(fromHit, fromHit), dot(toLight, toLight)) << round << " " << k;
            ExactTest test(shadowRay);
            Vec4 p;
            EXPECT_TRUE(test.hit(s, p));
        }
    }
    EXPECT_GT(held, 10000);
    EXPECT_GT(edges, 1000);
    // Not for a light past the margin, nor a start past it, nor NaN.
    Sphere sphere(m, 2.0);
    sphere.transform(Mat4().translate(Vec4::direction(1.0, 2.0, 3.0)));
    Scene scene(8, 8);
    scene.addShape(sphere);
    const PlacedSphere s = placeSpheres(scene)[0];
    EXPECT_FALSE(lightBeyond(s, Vec4::point(1.0, 2.0, 3.0 + 2.0 * 1.0099)));
    EXPECT_FALSE(lightBeyond(s, Vec4::point(1.0, 2.0, 3.0 + 2.0 * 1.0001e6)));
    EXPECT_FALSE(lightBeyond(s, Vec4::point(1.0, std::nan(""), 3.0)));
    const ShadowHold hold{shadowHoldOf(s).within2, 1};
    EXPECT_TRUE(holdsShadow(hold, s.worldCentre, Vec4::point(1.0, 2.0, 3.0 + 2.0 * 0.9899), 0));
    EXPECT_FALSE(holdsShadow(hold, s.worldCentre, Vec4::point(1.0, 2.0, 3.0 + 2.0 * 0.9901), 0));
    EXPECT_FALSE(holdsShadow(hold, s.worldCentre, Vec4::point(std::nan(""), 2.0, 3.0), 0));
    EXPECT_FALSE(holdsShadow(hold, s.worldCentre, Vec4::point(1.0, 2.0, 3.0), 1));
    EXPECT_FALSE(holdsShadow(hold, s.worldCentre, Vec4::point(1.0, 2.0, 3.0), 40));
}

}  // namespace
}  // namespace tallix
