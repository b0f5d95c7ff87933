#include <gtest/gtest.h>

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
    if (BoundTree::fourLanesAvailable()) walks.push_back(BoundTree::Walk::fourLanes);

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

}  // namespace
}  // namespace tallix
