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
            for (int l = 0; l < count; ++l) {
                Vec4 origin = Vec4::point(coordinate(rng), coordinate(rng), coordinate(rng) - 2.0);
                if ((group + l) % 2 == 0) {
                    const int k = (group + l) % n;
                    origin = offsetPoint(placed.centres[k], placed.radii[k],
                                         unitByReciprocal(Vec4::direction(unit(rng), unit(rng), unit(rng))));
                }
                Vec4 direction = unitByReciprocal(Vec4::direction(unit(rng), unit(rng), unit(rng)));
                if (group % 37 == 5 && l == count - 1) direction.y = std::nan("");
                queries[l] = BoundTree::queryFor(origin, direction);
            }
            std::uint64_t together[4];
            bounds.runCandidatesOfFour(queries, count, together);
            for (int l = 0; l < count; ++l) {
                ASSERT_EQ(together[l], bounds.candidates(queries[l], 0)) << "scene " << scene << " group " << group
                                                                         << " lane " << l;
                found += __builtin_popcountll(together[l]);
            }
        }
    }
    EXPECT_GT(found, 1000);
}

}  // namespace
}  // namespace tallix
