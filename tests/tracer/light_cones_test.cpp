#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "scene/sphere.h"
#include "common/random_spheres.h"
#include "tracer/light_cones.h"

namespace tallix {
namespace {

Light lightAt(const Vec4& position) { return {position, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}; }

// Shadow rays made as the tracer makes them, from sphere surfaces and from
// anywhere, toward lights anywhere (inside spheres and next to them too):
// every sphere that blocks one must be kept, and most others ruled out, by
// both ways of testing the cones.
TEST(LightCones, KeepEverySphereThatBlocksTheWayToTheLight) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> coordinate(-3.0, 3.0), unit(-1.0, 1.0);
    long blockers = 0, kept = 0, ruledOut = 0;
    for (int scene = 0; scene < 24; ++scene) {
        const int n = 1 + scene * 63 / 23;  // 1 to 64 spheres
        const RandomSpheres placed(n, rng);
        const auto& centres = placed.centres;
        const auto& radii = placed.radii;
        const auto& spheres = placed.spheres;
        std::vector<Light> lights{lightAt(Vec4::point(5, 3, 10)), lightAt(Vec4::point(coordinate(rng), 2, -4)),
                                  lightAt(centres[0]),  // inside a sphere
                                  lightAt(offsetPoint(centres[n - 1], radii[n - 1] * 1.0000001, Vec4::direction(0, 1, 0)))};
        // Four spheres at a time where the processor can, and one at a time.
        const LightCones cones(centres, radii, lights, scene % 2 == 0);
        ASSERT_TRUE(cones.covers());
        for (int r = 0; r < 400; ++r) {
            Vec4 hit = Vec4::point(coordinate(rng), coordinate(rng), coordinate(rng) - 4.0);
            if (r % 2 == 0) {
                const int k = r % n;
                hit = offsetPoint(centres[k], radii[k], unitByReciprocal(Vec4::direction(unit(rng), unit(rng), unit(rng))));
            }
            for (int l = 0; l < static_cast<int>(lights.size()); ++l) {
                const Vec4 toLight = lights[l].position - hit;
                const Vec4 lu = unitByReciprocal(toLight);
                const Ray shadowRay{offsetPoint(hit, 0.0001, toLight), lu};
                const double distance2 = dot(toLight, toLight);
                std::uint64_t found = 0;
                if (!cones.candidates(l, lu, distance2, found)) continue;
                for (int k = 0; k < n; ++k) {
                    const bool candidate = (found >> k) & 1;
                    Vec4 q;
                    if (spheres[k]->intersect(shadowRay, q) && dot(q - hit, q - hit) < distance2) {
                        ASSERT_TRUE(candidate) << "scene " << scene << " ray " << r << " light " << l << " sphere " << k;
                        ++blockers;
                    }
                    (candidate ? kept : ruledOut) += 1;
                }
            }
        }
    }
    EXPECT_GT(blockers, 1000);
    EXPECT_GT(ruledOut, 2 * kept);
}

TEST(LightCones, SpheresAboutALightAreAlwaysKeptAndPointsBesideItAreNotCovered) {
    const std::vector<Vec4> centres{Vec4::point(0, 0, 0), Vec4::point(3, 0, 0)};
    const std::vector<double> radii{1.0, 0.5};
    const LightCones cones(centres, radii, {lightAt(Vec4::point(0.2, 0, 0))});
    std::uint64_t found = 0;
    // A point on the far side from the second sphere (the way runs along
    // +x to the light): it is ruled out, the one around the light kept.
    ASSERT_TRUE(cones.candidates(0, Vec4::direction(1, 0, 0), 4.0, found));
    EXPECT_EQ(found, 1u);
    // A point beyond the second sphere: both kept.
    ASSERT_TRUE(cones.candidates(0, Vec4::direction(-1, 0, 0), 25.0, found));
    EXPECT_EQ(found, 3u);
    // Too near the light, not of unit length, NaN: not covered.
    EXPECT_FALSE(cones.candidates(0, Vec4::direction(1, 0, 0), 1e-9, found));
    EXPECT_FALSE(cones.candidates(0, Vec4::direction(2, 0, 0), 4.0, found));
    EXPECT_FALSE(cones.candidates(0, Vec4::direction(1, 0, 0), std::nan(""), found));
    // More than 64 spheres: not covered at all.
    EXPECT_FALSE(LightCones(std::vector<Vec4>(65, Vec4::point()), std::vector<double>(65, 1.0), {}).covers());
}

}  // namespace
}  // namespace tallix
