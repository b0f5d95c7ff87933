#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "common/random_spheres.h"
#include "scene/material.h"
#include "tracer/ray_bundle.h"

namespace tallix {
namespace {

// Bundles of mirror rays as the tracer makes them, from neighbouring points
// of a sphere's surface toward a light, and bundles of rays from one spot in
// nearly one direction, narrow and wide: every sphere that a ray of the
// bundle meets must be kept, by both ways of testing, and most others ruled
// out.
TEST(RayBundles, KeepEverySphereARayOfTheBundleMeets) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), spread(0.0, 1.0);
    long met = 0, kept = 0, ruledOut = 0;
    for (int scene = 0; scene < 24; ++scene) {
        const int n = 1 + scene * 63 / 23;
        const RandomSpheres placed(n, rng, scene % 3 == 0 ? 4 : 1);
        const RayBundles bundles[2] = {RayBundles(placed.centres, placed.radii, false),
                                       RayBundles(placed.centres, placed.radii, true)};
        for (int b = 0; b < 200; ++b) {
            const int from = b % n;
            const Vec4 light = Vec4::point(5 * unit(rng), 5 * unit(rng), 5 * unit(rng));
            const Vec4 spot = unitByReciprocal(Vec4::direction(unit(rng), unit(rng), unit(rng)));
            const double width = std::pow(10.0, -3 * spread(rng));
            const int count = 1 + b % 33;
            std::vector<Ray> rays;
            for (int j = 0; j < count; ++j) {
                const Vec4 normal = unitByReciprocal(Vec4::direction(spot.x + width * unit(rng),
                                                                     spot.y + width * unit(rng),
                                                                     spot.z + width * unit(rng)));
                if (b % 2 == 0) {
                    const Vec4 hit = offsetPoint(placed.centres[from], placed.radii[from], normal);
                    const Vec4 lu = unitByReciprocal(light - hit);
                    const Vec4 mirrored = mirrorAbout(normal, lu, dot(lu, normal));
                    rays.push_back({offsetPoint(hit, 0.0001, mirrored), unitByReciprocal(mirrored)});
                } else {
                    rays.push_back({offsetPoint(light, width, normal), normal});
                }
            }
            std::vector<const Ray*> pointers;
            for (const Ray& ray : rays) pointers.push_back(&ray);
            const std::uint64_t found[2] = {bundles[0].mayMeet(pointers.data(), count),
                                            bundles[1].mayMeet(pointers.data(), count)};
            for (int k = 0; k < n; ++k) {
                bool meets = false;
                for (const Ray& ray : rays) {
                    Vec4 q;
                    meets = meets || placed.spheres[k]->intersect(ray, q);
                }
                for (std::uint64_t f : found) {
                    const bool candidate = (f >> k) & 1;
                    if (meets) {
                        ASSERT_TRUE(candidate) << "scene " << scene << " bundle " << b << " sphere " << k;
                    }
                    (candidate ? kept : ruledOut) += 1;
                }
                met += meets;
            }
        }
    }
    EXPECT_GT(met, 1000);
    EXPECT_GT(ruledOut, 2 * kept);
}

// Shadow rays as the tracer makes them, from points near one another (on a
// sphere's surface or anywhere in a small ball) toward a light near or far:
// every sphere that blocks one of them must be kept.
TEST(RayBundles, KeepEverySphereThatBlocksAWayToTheLight) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), spread(0.0, 1.0);
    long blocks = 0, kept = 0, ruledOut = 0;
    for (int scene = 0; scene < 24; ++scene) {
        const int n = 1 + scene * 63 / 23;
        const RandomSpheres placed(n, rng, scene % 3 == 0 ? 4 : 1);
        const RayBundles bundles[2] = {RayBundles(placed.centres, placed.radii, false),
                                       RayBundles(placed.centres, placed.radii, true)};
        for (int b = 0; b < 200; ++b) {
            const double far = std::pow(10.0, 2 * spread(rng));
            const Vec4 light = Vec4::point(far * unit(rng), far * unit(rng), far * unit(rng) - 4.0);
            const int from = b % n;
            const Vec4 centre = b % 2 == 0 ? offsetPoint(placed.centres[from], placed.radii[from],
                                                         unitByReciprocal(Vec4::direction(unit(rng), unit(rng), unit(rng))))
                                           : Vec4::point(3 * unit(rng), 3 * unit(rng), 3 * unit(rng) - 4.0);
            const double reach = 0.3 * std::pow(10.0, -3 * spread(rng));
            std::uint64_t found[2];
            for (int t = 0; t < 2; ++t) found[t] = bundles[t].mayBlockWayTo(light, centre, reach);
            for (int j = 0; j < 1 + b % 20; ++j) {
                const Vec4 off = Vec4::direction(unit(rng), unit(rng), unit(rng));
                const Vec4 hit = offsetPoint(centre, reach / std::sqrt(3.0), off);
                const Vec4 toLight = light - hit;
                const Ray shadowRay{offsetPoint(hit, 0.0001, toLight), unitByReciprocal(toLight)};
                for (int k = 0; k < n; ++k) {
                    Vec4 q;
                    if (!placed.spheres[k]->intersect(shadowRay, q) || !(dot(q - hit, q - hit) < dot(toLight, toLight)))
                        continue;
                    ++blocks;
                    for (std::uint64_t f : found) {
                        ASSERT_TRUE((f >> k) & 1) << "scene " << scene << " bundle " << b << " sphere " << k;
                    }
                }
            }
            for (std::uint64_t f : found)
                for (int k = 0; k < n; ++k) ((f >> k) & 1 ? kept : ruledOut) += 1;
        }
    }
    EXPECT_GT(blocks, 1000);
    EXPECT_GT(ruledOut, 2 * kept);
}

// Rays spread too wide, rays with NaN in them and scenes of more than 64
// spheres keep every sphere; no rays meet none.
TEST(RayBundles, WideBundlesAndNaNKeepEverySphere) {
    const std::vector<Vec4> centres{Vec4::point(0, 0, -5), Vec4::point(3, 0, 0)};
    const std::vector<double> radii{1.0, 0.5};
    for (bool fourLanes : {false, true}) {
        const RayBundles bundles(centres, radii, fourLanes);
        const Ray wide[4] = {{Vec4::point(), Vec4::direction(0, 0, -1)}, {Vec4::point(), Vec4::direction(1, 0, 0)},
                             {Vec4::point(), Vec4::direction(0, 1, 0)}, {Vec4::point(), Vec4::direction(-1, 0, 0)}};
        const Ray nan[2] = {{Vec4::point(), Vec4::direction(0, 0, 1)}, {Vec4::point(NAN, 0, 0), Vec4::direction(0, 0, 1)}};
        const Ray* w[4] = {&wide[0], &wide[1], &wide[2], &wide[3]};
        const Ray* m[2] = {&nan[0], &nan[1]};
        EXPECT_EQ(bundles.mayMeet(w, 4), 3u) << fourLanes;
        EXPECT_EQ(bundles.mayMeet(m, 2), 3u) << fourLanes;
        EXPECT_EQ(bundles.mayMeet(w, 0), 0u) << fourLanes;
        // Away from both.
        const Ray away{Vec4::point(), Vec4::direction(0, 1, 0)};
        const Ray* a = &away;
        EXPECT_EQ(bundles.mayMeet(&a, 1), 0u) << fourLanes;
        // More spheres than a mask holds: not covered, nothing ruled out.
        const RayBundles many(std::vector<Vec4>(65, Vec4::point(0, 0, -5)), std::vector<double>(65, 1.0), fourLanes);
        EXPECT_EQ(many.mayMeet(&a, 1), ~std::uint64_t{0}) << fourLanes;
    }
}

}  // namespace
}  // namespace tallix
