#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "scene/material.h"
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
    long blockers = 0, kept = 0, ruledOut = 0, keptFrom = 0, ruledOutFrom = 0;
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
            const int from = r % 2 == 0 ? r % n : -1;  // the sphere the point lies on, if any
            if (from >= 0)
                hit = offsetPoint(centres[from], radii[from],
                                  unitByReciprocal(Vec4::direction(unit(rng), unit(rng), unit(rng))));
            for (int l = 0; l < static_cast<int>(lights.size()); ++l) {
                const Vec4 toLight = lights[l].position - hit;
                const Vec4 lu = unitByReciprocal(toLight);
                const Ray shadowRay{offsetPoint(hit, 0.0001, toLight), lu};
                const double distance2 = dot(toLight, toLight);
                std::uint64_t found = 0, foundFrom = 0;
                if (!cones.candidates(l, lu, distance2, found)) continue;
                // From a sphere's surface, the spheres between it and the light.
                const bool onSphere = from >= 0;
                if (onSphere) {
                    ASSERT_TRUE(cones.candidatesFrom(l, from, lu, distance2, foundFrom));
                    EXPECT_EQ(foundFrom & ~found, 0u) << "only the spheres the cones keep";
                }
                for (int k = 0; k < n; ++k) {
                    const bool candidate = (found >> k) & 1;
                    Vec4 q;
                    if (spheres[k]->intersect(shadowRay, q) && dot(q - hit, q - hit) < distance2) {
                        ASSERT_TRUE(candidate) << "scene " << scene << " ray " << r << " light " << l << " sphere " << k;
                        if (onSphere) {
                            ASSERT_TRUE((foundFrom >> k) & 1)
                                << "scene " << scene << " ray " << r << " light " << l << " from " << from << " sphere " << k;
                        }
                        ++blockers;
                    }
                    (candidate ? kept : ruledOut) += 1;
                    if (onSphere) ((foundFrom >> k) & 1 ? keptFrom : ruledOutFrom) += 1;
                }
            }
        }
    }
    EXPECT_GT(blockers, 1000);
    EXPECT_GT(ruledOut, 2 * kept);
    EXPECT_GT(ruledOutFrom, 2 * keptFrom);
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


// From a point some 1e15 away, the exact test's rounding meets a sphere that
// the way to the light passes 1.7 from, 0.7 clear of its surface (the
// tracer's shadow ray from such a hit): the cones must keep it, or not hold.
TEST(LightCones, AWayFromFarAwayKeepsWhatTheExactTestMeets) {
    const Vec4 hit = Vec4::point(-0x1.01342345f4a82p+51, -0x1.90b8ea76ea878p+50, -0x1.a7572bd36c2eep+50);
    const Vec4 light = Vec4::point(0x1.7d0efd0efd0fp+3, 0x1.cccccccccccdp+2, 0x1.cccccccccccdp+2);
    const Vec4 toLight = light - hit;
    const Vec4 lu = unitByReciprocal(toLight);
    const Ray shadowRay{offsetPoint(hit, 0.0001, toLight), lu};
    const MaterialProps props{"m", {}, {}, {}, 300, 0.5, 1.0, 0.0};
    Sphere passedBy(props, 1.0);
    passedBy.transform(Mat4().translate(Vec4::direction(0, 0, -2)));
    Vec4 q;
    ASSERT_TRUE(passedBy.intersect(shadowRay, q));
    ASSERT_LT(dot(q - hit, q - hit), dot(toLight, toLight));
    // The sphere the hit lies on, and the one passed by.
    const std::vector<Vec4> centres{hit - Vec4::direction(1, 0, 0), Vec4::point(0, 0, -2)};
    const std::vector<double> radii{1.0, 1.0};
    for (bool fourLanes : {false, true}) {
        const LightCones cones(centres, radii, {lightAt(light)}, fourLanes);
        std::uint64_t found = 0;
        if (cones.candidates(0, lu, dot(toLight, toLight), found)) {
            EXPECT_TRUE((found >> 1) & 1) << fourLanes;
        }
        if (cones.candidatesFrom(0, 0, lu, dot(toLight, toLight), found)) {
            EXPECT_TRUE((found >> 1) & 1) << fourLanes;
        }
    }
}

// The exact test meets a sphere of negative radius as one of radius |r|, so
// such a sphere between a hit and the light is always kept.
TEST(LightCones, ASphereOfNegativeRadiusBetweenIsKept) {
    // The way from (0, 0, 0.1) up to the light passes 0.3 from the second
    // sphere's centre: through it, for a radius of 0.5 either way.
    const std::vector<Vec4> centres{Vec4::point(0, 0, 0), Vec4::point(0.3, 0, 3)};
    const std::vector<double> radii{0.1, -0.5};
    const MaterialProps props{"m", {}, {}, {}, 300, 0.5, 1.0, 0.0};
    Sphere between(props, radii[1]);
    between.transform(Mat4().translate(centres[1] - Vec4::point()));
    Vec4 q;
    ASSERT_TRUE(between.intersect(Ray{Vec4::point(0, 0, 0.1009), Vec4::direction(0, 0, 1)}, q));
    for (bool fourLanes : {false, true}) {
        const LightCones cones(centres, radii, {lightAt(Vec4::point(0, 0, 10))}, fourLanes);
        std::uint64_t found = 0;
        ASSERT_TRUE(cones.candidatesFrom(0, 0, Vec4::direction(0, 0, 1), 9.9 * 9.9, found));
        EXPECT_TRUE((found >> 1) & 1) << fourLanes;
    }
}

// The tracer leaves the hit's own sphere out of its shadow test, and of its
// mirror ray's search, when the light is clearly in front (cosine above 0.01) and the sphere is not tiny
// beside its distance from the origin (radius at least 1e-3 of 1 + that):
// the exact test must then miss it, for hit points as the exact test gives
// them, on turned and moved spheres, with lights near and far.
TEST(LightCones, AShadowOrMirrorRayClearlyInFrontLeavesItsOwnSphere) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), angle(0.0, 6.3), logScale(-2.5, 1.7);
    const MaterialProps props{"m", {}, {}, {}, 300, 0.5, 1.0, 0.0};
    long checked = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const double reach = std::pow(10.0, logScale(rng));
        const Vec4 centre = Vec4::point(unit(rng) * reach * 20, unit(rng) * reach * 20, unit(rng) * reach * 20);
        const double least = 1e-3 * (1.0 + std::sqrt(dot(centre, centre)));
        const double radius = trial % 4 == 0 ? least : least + reach * (unit(rng) + 1.0);
        Sphere sphere(props, radius);
        sphere.transform(Mat4().translate(centre - Vec4::point()).rotateX(angle(rng)).rotateZ(angle(rng)));
        // A hit as the tracer finds it: from a point outside, toward the sphere.
        const Vec4 from = offsetPoint(centre, radius * (1.5 + 10 * (unit(rng) + 1)),
                                      unitByReciprocal(Vec4::direction(unit(rng), unit(rng), unit(rng))));
        const Vec4 aim = offsetPoint(centre, radius * 0.99, unitByReciprocal(Vec4::direction(unit(rng), unit(rng), unit(rng))));
        Vec4 hit;
        if (!sphere.intersect(Ray{from, unitByReciprocal(aim - from)}, hit)) continue;
        const Vec4 normal = unitByReciprocal(hit - centre);
        // Lights from just past the tracer's nearest distance to far away.
        const double distance = (1e-3 * (1.0 + reach * 40)) * std::pow(10.0, 3 * (unit(rng) + 1));
        const Vec4 light = offsetPoint(hit, distance, unitByReciprocal(Vec4::direction(unit(rng), unit(rng), unit(rng))));
        const Vec4 toLight = light - hit;
        const Vec4 lu = unitByReciprocal(toLight);
        if (!(dot(lu, normal) > 0.01)) continue;
        Vec4 q;
        EXPECT_FALSE(sphere.intersect(Ray{offsetPoint(hit, 0.0001, toLight), lu}, q))
            << "trial " << trial << " radius " << radius << " cosine " << dot(lu, normal);
        // The light's mirror ray makes the same cosine and starts 1e-4 along
        // itself, as from a light at distance 1.
        const Vec4 mirrored = mirrorAbout(normal, lu, dot(lu, normal));
        EXPECT_FALSE(sphere.intersect(Ray{offsetPoint(hit, 0.0001, mirrored), unitByReciprocal(mirrored)}, q))
            << "trial " << trial << " radius " << radius << " cosine " << dot(lu, normal) << ", mirror ray";
        ++checked;
    }
    EXPECT_GT(checked, 5000);
}

}  // namespace
}  // namespace tallix
