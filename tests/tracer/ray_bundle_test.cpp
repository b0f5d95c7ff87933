#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "common/random_spheres.h"
#include "scene/material.h"
#include "scene/sphere.h"
#include "tracer/ray_bundle.h"

namespace tallix {
namespace {

Vec4 across(const Vec4& a, const Vec4& b) {
    return Vec4::direction(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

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
// sphere's surface or anywhere in a small ball) toward a light near or far,
// and toward a second light bounded with it: every sphere that blocks one of
// them must be kept.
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
            const double farther = std::pow(10.0, 2 * spread(rng));
            const Vec4 second = Vec4::point(farther * unit(rng), farther * unit(rng), farther * unit(rng) - 4.0);
            // By light: alone and with the other, on both ways of testing.
            std::uint64_t found[2][4];
            for (int t = 0; t < 2; ++t) {
                const RayBundles::Masks both = bundles[t].mayBlockWaysTo(light, second, centre, reach);
                found[0][t] = bundles[t].mayBlockWayTo(light, centre, reach), found[0][2 + t] = both[0];
                found[1][t] = bundles[t].mayBlockWayTo(second, centre, reach), found[1][2 + t] = both[1];
            }
            for (int j = 0; j < 1 + b % 20; ++j) {
                const Vec4 off = Vec4::direction(unit(rng), unit(rng), unit(rng));
                const Vec4 hit = offsetPoint(centre, reach / std::sqrt(3.0), off);
                for (int l = 0; l < 2; ++l) {
                    const Vec4 toLight = (l == 0 ? light : second) - hit;
                    const Ray shadowRay{offsetPoint(hit, 0.0001, toLight), unitByReciprocal(toLight)};
                    for (int k = 0; k < n; ++k) {
                        Vec4 q;
                        if (!placed.spheres[k]->intersect(shadowRay, q) ||
                            !(dot(q - hit, q - hit) < dot(toLight, toLight)))
                            continue;
                        ++blocks;
                        for (std::uint64_t f : found[l]) {
                            ASSERT_TRUE((f >> k) & 1)
                                << "scene " << scene << " bundle " << b << " light " << l << " sphere " << k;
                        }
                    }
                }
            }
            for (const auto& byLight : found)
                for (std::uint64_t f : byLight)
                    for (int k = 0; k < n; ++k) ((f >> k) & 1 ? kept : ruledOut) += 1;
        }
    }
    EXPECT_GT(blocks, 1000);
    EXPECT_GT(ruledOut, 2 * kept);
}

// Rays at the edge of their bundle that just meet a sphere beside it: the
// outermost of parallel rays from a row of points (the origins' reach
// decides), and the outermost of a fan from one point (the directions'
// spread decides), each meeting the sphere a little inside its edge. Alone,
// and among spheres enough to be tested by runs.
TEST(RayBundles, RaysAtTheBundlesEdgeKeepWhatTheyJustMeet) {
    const MaterialProps props{"m", {}, {}, {}, 300, 0.5, 1.0, 0.0};
    const Vec4 down = Vec4::direction(0, 0, -1);
    const Vec4 sides[3] = {Vec4::direction(1, 0, 0), Vec4::direction(0.6, 0.8, 0),
                           unitByReciprocal(Vec4::direction(1, -1, 0))};
    struct Case {
        bool fan;
        double spread;  // the row's half length, or the fan's half angle
        double radius;
    };
    const Case cases[] = {{false, 0.001, 0.05}, {false, 0.1, 0.05}, {false, 0.1, 1.0}, {false, 0.5, 0.3},
                          {true, 0.05, 0.05},   {true, 0.3, 1.0},   {true, 0.2, 0.2},   {true, 0.85, 0.3}};
    for (const Case& c : cases) {
        for (const Vec4& side : sides) {
            const int n = 9;
            std::vector<Ray> rays;
            Vec4 centre;
            if (!c.fan) {
                for (int j = 0; j < n; ++j)
                    rays.push_back({offsetPoint(Vec4::point(), c.spread * (2.0 * j / (n - 1) - 1.0), side), down});
                centre = offsetPoint(offsetPoint(Vec4::point(), c.spread + c.radius - 0.02 * c.spread, side), 5.0, down);
            } else {
                for (int j = 0; j < n; ++j) {
                    const double angle = c.spread * (2.0 * j / (n - 1) - 1.0);
                    rays.push_back({Vec4::point(), Vec4::direction(std::sin(angle) * side.x, std::sin(angle) * side.y,
                                                                   -std::cos(angle))});
                }
                // Seen from the origin, 0.98 of its angular radius past the outermost ray.
                const double angle = c.spread + 0.98 * std::asin(c.radius / 5.0);
                centre = Vec4::point() + Vec4::direction(5 * std::sin(angle) * side.x, 5 * std::sin(angle) * side.y,
                                                         -5 * std::cos(angle));
            }
            std::vector<Vec4> centres{centre};
            std::vector<double> radii{c.radius};
            Sphere sphere(props, c.radius);
            sphere.transform(Mat4().translate(centre - Vec4::point()));
            Vec4 q;
            ASSERT_TRUE(sphere.intersect(rays.back(), q)) << c.fan << " " << c.spread;
            std::vector<const Ray*> pointers;
            for (const Ray& ray : rays) pointers.push_back(&ray);
            for (int fillers : {0, 20}) {
                // Behind the rays.
                for (int k = static_cast<int>(centres.size()) - 1; k < fillers; ++k)
                    centres.push_back(Vec4::point(0.3 * k, 0, 10.0 + k)), radii.push_back(0.1);
                for (bool fourLanes : {false, true}) {
                    const RayBundles bundles(centres, radii, fourLanes);
                    EXPECT_EQ(bundles.mayMeet(pointers.data(), n) & 1, 1u)
                        << "fan " << c.fan << " spread " << c.spread << " radius " << c.radius << " side " << side.x
                        << " fillers " << fillers << " four lanes " << fourLanes;
                    // Turned away, it is ruled out.
                    std::vector<Ray> away = rays;
                    for (Ray& ray : away) ray.direction = -ray.direction;
                    std::vector<const Ray*> back;
                    for (const Ray& ray : away) back.push_back(&ray);
                    EXPECT_EQ(bundles.mayMeet(back.data(), n) & 1, 0u);
                }
            }
        }
    }
}

// Shadow rays from the edge of their points' reach, toward a light near or
// far, past a small sphere just beside the hit: it is kept, alone and with a
// second light nearer or farther (their bundles share the wider reach), and
// ruled out where it lies behind the hit.
TEST(RayBundles, WaysFromTheReachsEdgeKeepWhatTheyJustMeet) {
    const MaterialProps props{"m", {}, {}, {}, 300, 0.5, 1.0, 0.0};
    const Vec4 centre = Vec4::point(0.2, -0.1, -3.0);
    const Vec4 ways[3] = {Vec4::direction(0, 0, 1), unitByReciprocal(Vec4::direction(1, 1, 0.5)),
                          unitByReciprocal(Vec4::direction(-0.3, 1, -0.2))};
    const double reach = 0.3, radius = 0.02;
    for (double distance : {1.0, 10.0, 100.0}) {
        for (const Vec4& way : ways) {
            // Across the way: the hit 0.99 of the reach off the centre, the
            // sphere 0.02 along its shadow ray and 0.9 of its radius beside it.
            const Vec4 side = unitByReciprocal(across(way, Vec4::direction(0.3, -0.5, 0.8)));
            const Vec4 light = offsetPoint(centre, distance, way);
            const Vec4 hit = offsetPoint(centre, 0.99 * reach, side);
            const Vec4 toLight = unitByReciprocal(light - hit);
            const Vec4 beside = unitByReciprocal(across(toLight, way));
            for (double along : {0.02, -1.0}) {
                const Vec4 at = offsetPoint(offsetPoint(hit, along, toLight), 0.9 * radius, beside);
                std::vector<Vec4> centres{at};
                std::vector<double> radii{radius};
                Sphere sphere(props, radius);
                sphere.transform(Mat4().translate(at - Vec4::point()));
                Vec4 q;
                const bool meets = sphere.intersect({offsetPoint(hit, 0.0001, light - hit), toLight}, q);
                ASSERT_EQ(meets, along > 0) << distance;
                for (int fillers : {0, 20}) {
                    for (int k = static_cast<int>(centres.size()) - 1; k < fillers; ++k)
                        centres.push_back(Vec4::point(0.3 * k, 0, 10.0 + k)), radii.push_back(0.1);
                    for (bool fourLanes : {false, true}) {
                        const RayBundles bundles(centres, radii, fourLanes);
                        const Vec4 other = offsetPoint(centre, distance < 50 ? 4 * distance : 0.5, way);
                        const std::uint64_t found[3] = {bundles.mayBlockWayTo(light, centre, reach),
                                                        bundles.mayBlockWaysTo(light, other, centre, reach)[0],
                                                        bundles.mayBlockWaysTo(other, light, centre, reach)[1]};
                        for (std::uint64_t f : found)
                            EXPECT_EQ(f & 1, meets ? 1u : 0u) << "distance " << distance << " way " << way.x << " along "
                                                              << along << " fillers " << fillers << " four lanes "
                                                              << fourLanes;
                    }
                }
            }
        }
    }
}

// Rays spread too wide, rays with NaN or infinity in them and scenes of more than 64
// spheres keep every sphere; no rays meet none.
TEST(RayBundles, WideBundlesAndNaNKeepEverySphere) {
    const std::vector<Vec4> centres{Vec4::point(0, 0, -5), Vec4::point(3, 0, 0)};
    const std::vector<double> radii{1.0, 0.5};
    for (bool fourLanes : {false, true}) {
        const RayBundles bundles(centres, radii, fourLanes);
        const Ray wide[4] = {{Vec4::point(), Vec4::direction(0, 0, -1)}, {Vec4::point(), Vec4::direction(1, 0, 0)},
                             {Vec4::point(), Vec4::direction(0, 1, 0)}, {Vec4::point(), Vec4::direction(-1, 0, 0)}};
        // NaN first, in the middle or last, in an origin or a direction.
        const Ray plain{Vec4::point(), Vec4::direction(0, 0, 1)};
        const Ray nan[3] = {{Vec4::point(NAN, 0, 0), Vec4::direction(0, 0, 1)},
                            {Vec4::point(), Vec4::direction(0, NAN, 1)},
                            {Vec4::point(0, 0, INFINITY), Vec4::direction(0, 0, 1)}};
        const Ray* w[4] = {&wide[0], &wide[1], &wide[2], &wide[3]};
        EXPECT_EQ(bundles.mayMeet(w, 4), 3u) << fourLanes;
        for (const Ray& bad : nan)
            for (int at = 0; at < 3; ++at) {
                const Ray* m[3] = {&plain, &plain, &plain};
                m[at] = &bad;
                EXPECT_EQ(bundles.mayMeet(m, 3), 3u) << fourLanes << " at " << at;
            }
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
