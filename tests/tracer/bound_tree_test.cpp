#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "scene/sphere.h"
#include "common/random_spheres.h"
#include "tracer/bound_tree.h"

namespace tallix {
namespace {

// Both ways of finding candidates must keep every sphere that the exact test
// hits, from anywhere, in any direction, and should rule out most others.
// Only one of them runs in the renderer on a given machine, so each is
// pinned here.
TEST(BoundTree, EveryWalkKeepsEverySphereTheExactTestHits) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> coordinate(-3.0, 3.0), unit(-1.0, 1.0);

    std::vector<BoundTree::Walk> walks{BoundTree::Walk::tree};
    if (fourLanesAvailable()) walks.push_back(BoundTree::Walk::fourLanes);

    for (int scene = 0; scene < 20; ++scene) {
        const int n = 1 + scene * 4;  // 1 to 77 spheres: one chunk and two
        // Scattered, or in clusters that make runs of several spheres.
        const RandomSpheres placed(n, rng, scene % 2 ? 1 : 2 + scene % 5);
        const auto& centres = placed.centres;
        const auto& radii = placed.radii;
        const auto& spheres = placed.spheres;
        for (BoundTree::Walk walk : walks) {
            const BoundTree bounds(centres, radii, walk);
            long kept = 0, ruledOut = 0;
            for (int r = 0; r < 300; ++r) {
                // From anywhere, or from a point on a sphere's surface.
                Vec4 origin = Vec4::point(coordinate(rng), coordinate(rng), coordinate(rng) - 2.0);
                if (r % 3 == 0) {
                    const int k = r % n;
                    origin = offsetPoint(centres[k], radii[k], unitByReciprocal(Vec4::direction(unit(rng), unit(rng), unit(rng))));
                }
                const Ray ray{origin, unitByReciprocal(Vec4::direction(unit(rng), unit(rng), unit(rng)))};
                const BoundTree::Query query = BoundTree::queryFor(ray.origin, ray.direction);
                for (int chunk = 0; chunk < bounds.chunkCount(); ++chunk) {
                    const std::uint64_t mask = bounds.candidates(query, chunk);
                    for (int k = chunk * 64; k < n && k < chunk * 64 + 64; ++k) {
                        const bool candidate = (mask >> (k - chunk * 64)) & 1;
                        Vec4 hit;
                        if (spheres[k]->intersect(ray, hit)) {
                            ASSERT_TRUE(candidate) << "scene " << scene << " ray " << r << " sphere " << k;
                        }
                        (candidate ? kept : ruledOut) += 1;
                    }
                }
            }
            EXPECT_GT(ruledOut, kept) << "scene " << scene;
        }
    }
}

// Rays that graze a sphere far from their origin, where the exact test's
// rounding decides whether they meet it: every walk, and the spheres tested
// one by one (alone and four rays side by side), must keep each sphere the
// exact test meets. Without the margins, many of these would be ruled out.
TEST(BoundTree, RaysGrazingFarSpheresKeepWhatTheExactTestMeets) {
    struct Case {
        double distance, radius;
    };
    const Case cases[] = {{10.0, 1.0}, {1e3, 0.5}, {1e5, 1.0}, {1e6, 0.01}, {1e6, 2.0}, {3e7, 1.0}};
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), hair(-1.0, 1.0);
    long met = 0;
    for (const Case& c : cases) {
        // A cluster of four about the far spot (a run of several), and
        // the grazed sphere first among them.
        const Vec4 way = unitByReciprocal(Vec4::direction(unit(rng), unit(rng), unit(rng)));
        const Vec4 spot = offsetPoint(Vec4::point(0.0, 0.0, -1.0), c.distance, way);
        std::vector<Vec4> centres;
        std::vector<double> radii;
        std::vector<std::unique_ptr<Sphere>> spheres;
        const MaterialProps props{"m", {}, {}, {}, 300, 0.5, 1.0, 0.0};
        for (int k = 0; k < 4; ++k) {
            centres.push_back(k == 0 ? spot : offsetPoint(spot, 3.0 * c.radius * k, way));
            radii.push_back(c.radius);
            spheres.push_back(std::make_unique<Sphere>(props, c.radius));
            spheres.back()->transform(Mat4().translate(centres.back() - Vec4::point()));
        }
        std::vector<BoundTree> walks;
        walks.emplace_back(centres, radii, BoundTree::Walk::tree);
        if (fourLanesAvailable()) walks.emplace_back(centres, radii, BoundTree::Walk::fourLanes);
        for (int r = 0; r < 400; r += 4) {
            BoundTree::Query queries[4];
            Ray rays[4];
            for (int l = 0; l < 4; ++l) {
                const Vec4 origin = Vec4::point(unit(rng), unit(rng), unit(rng) - 1.0);
                // Aimed at a point beside the sphere, within a hair of its
                // outline as seen from the origin.
                const Vec4 toSpot = spot - origin;
                const Vec4 beside = unitByReciprocal(toSpot.cross(Vec4::direction(unit(rng), unit(rng), unit(rng))));
                const Vec4 aim = offsetPoint(spot, c.radius * (1.0 + 1e-12 * hair(rng)), beside);
                rays[l] = {origin, unitByReciprocal(aim - origin)};
                queries[l] = BoundTree::queryFor(rays[l].origin, rays[l].direction);
            }
            const Ray* four[4] = {&rays[0], &rays[1], &rays[2], &rays[3]};
            for (const BoundTree& bounds : walks) {
                std::uint64_t masks[7][4];
                int found = 0;
                for (int l = 0; l < 4; ++l) masks[0][l] = bounds.candidates(queries[l], 0);
                for (int l = 0; l < 4; ++l) masks[1][l] = bounds.candidatesAmong(queries[l], 15);
                found = 2;
                if (bounds.walksRunsOfFour()) {
                    bounds.runCandidatesOfFour(four, 4, masks[found++]);
                    bounds.candidatesAmongOfFour(four, 4, 15, masks[found++]);
                    for (int l = 0; l < 4; ++l) bounds.candidatesAmongOfFour(four + l, 1, 15, &masks[found][l]);
                    ++found;
                    // By the line bound alone.
                    bounds.lineCandidatesOfFour(four, 4, 15, masks[found++]);
                }
                for (int l = 0; l < 4; ++l) {
                    for (int k = 0; k < 4; ++k) {
                        Vec4 hit;
                        if (!spheres[k]->intersect(rays[l], hit)) continue;
                        met += k == 0;
                        for (int w = 0; w < found; ++w)
                            ASSERT_TRUE((masks[w][l] >> k) & 1) << "distance " << c.distance << " ray " << r + l
                                                                << " sphere " << k << " walk " << w;
                    }
                }
            }
        }
    }
    // The rounding met the grazed sphere often enough for the test to tell.
    EXPECT_GT(met, 100);
}

// Four rays side by side, a ray to a lane, find what each finds alone: for
// one to four rays, from spheres' surfaces and from anywhere, NaN among
// them, in scattered and clustered scenes of one chunk.
TEST(BoundTree, RaysSideBySideFindWhatEachFindsAlone) {
    if (!fourLanesAvailable()) GTEST_SKIP() << "no four-lane SIMD here";
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> coordinate(-3.0, 3.0), unit(-1.0, 1.0);
    long found = 0;
    for (int scene = 0; scene < 16; ++scene) {
        const int n = 1 + scene * 4;  // 1 to 61 spheres
        const RandomSpheres placed(n, rng, scene % 2 ? 1 : 2 + scene % 5);
        const BoundTree bounds(placed.centres, placed.radii, BoundTree::Walk::fourLanes);
        ASSERT_TRUE(bounds.walksRunsOfFour());
        for (int group = 0; group < 200; ++group) {
            const int count = 1 + group % 4;
            BoundTree::Query queries[4];
            Ray rays[4];
            const Ray* four[4];
            for (int l = 0; l < count; ++l) {
                Vec4 origin = Vec4::point(coordinate(rng), coordinate(rng), coordinate(rng) - 2.0);
                if ((group + l) % 2 == 0) {
                    const int k = (group + l) % n;
                    origin = offsetPoint(placed.centres[k], placed.radii[k],
                                         unitByReciprocal(Vec4::direction(unit(rng), unit(rng), unit(rng))));
                }
                Vec4 direction = unitByReciprocal(Vec4::direction(unit(rng), unit(rng), unit(rng)));
                if (group % 37 == 5 && l == count - 1) direction.y = std::nan("");
                rays[l] = {origin, direction};
                four[l] = &rays[l];
                queries[l] = BoundTree::queryFor(origin, direction);
            }
            std::uint64_t together[4], among[4];
            bounds.runCandidatesOfFour(four, count, together);
            // Some spheres, as a bundle leaves them (the scene's first 64).
            const std::uint64_t some = (std::uint64_t{0x9e3779b97f4a7c15} * (group + 1)) &
                                       (n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1);
            bounds.candidatesAmongOfFour(four, count, some, among);
            for (int l = 0; l < count; ++l) {
                ASSERT_EQ(together[l], bounds.candidates(queries[l], 0)) << "scene " << scene << " group " << group
                                                                         << " lane " << l;
                ASSERT_EQ(among[l], bounds.candidatesAmong(queries[l], some)) << "scene " << scene << " group "
                                                                              << group << " lane " << l;
                found += __builtin_popcountll(together[l]);
            }
        }
    }
    EXPECT_GT(found, 1000);
}

}  // namespace
}  // namespace tallix
