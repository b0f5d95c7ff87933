#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "scene/scene.h"
#include "scene/sphere.h"
#include "tracer/near_sets.h"
#include "tracer/placed_sphere.h"
#include "tracer/trace.h"

namespace tallix {
namespace {

const MaterialProps kGlass{"m", {0.5, 0.2, 0.5}, {0.3, 0.3, 0.3}, {0.2, 0.2, 0.2}, 300.0, 0.5, 1.0, 0.5};

// A ray refracted into `sphere` as the engine makes one: from where a ray
// from `from` toward `aim` meets it, a hair inside, along `bent` (or on).
bool refractedInto(const std::vector<PlacedSphere>& spheres, int sphere, const Vec4& from, const Vec4& aim,
                   const Vec4* bent, Ray& ray) {
    const PlacedSphere& s = spheres[sphere];
    const Ray toward{from, unitByReciprocal(aim - from)};
    Vec4 hit;
    if (!intersectPlacedSphere(s.matrix, s.inverse, s.geometry, toward, hit)) return false;
    const Vec4 way = bent ? *bent : toward.direction;
    ray = {offsetPoint(hit, tracing::kStartOffset, way), unitByReciprocal(way)};
    return true;
}

// Up to four rays side by side find what each finds alone: whether it meets
// the sphere it has entered, and then the same sphere and point to the bit.
void expectSideBySideAsAlone(const NearSets& sets, int entered, const std::vector<Ray>& rays, long& fromOthers,
                             const char* what) {
    for (std::size_t m = 0; m < rays.size(); m += 4) {
        const int n = static_cast<int>(std::min<std::size_t>(4, rays.size() - m));
        const Ray* four[4];
        int index[4];
        Vec4 hit[4];
        int* indexOf[4];
        Vec4* hitOf[4];
        for (int j = 0; j < 4; ++j) {
            const int k = j < n ? j : 0;
            four[j] = &rays[m + k], indexOf[j] = &index[k], hitOf[j] = &hit[k];
        }
        const unsigned settled = sets.nearestAmongOfFour(entered, four, n, indexOf, hitOf);
        for (int j = 0; j < n; ++j) {
            int aloneIndex = -1;
            Vec4 aloneHit;
            const bool alone = sets.nearestAmong(entered, rays[m + j], aloneIndex, aloneHit);
            ASSERT_EQ(((settled >> j) & 1) != 0, alone) << what << " ray " << m + j;
            if (!alone) continue;
            ASSERT_EQ(index[j], aloneIndex) << what << " ray " << m + j;
            ASSERT_EQ(std::memcmp(&hit[j], &aloneHit, sizeof(Vec4)), 0) << what << " ray " << m + j;
            fromOthers += aloneIndex != entered;
        }
    }
}

// Clusters of overlapping, turned spheres, and rays refracted into one of
// them from all round, bent or not, some missing it: side by side, four rays
// find what nearestAmong finds for each.
TEST(NearSets, RaysSideBySideFindWhatEachFindsAlone) {
    if (!fourLanesAvailable()) GTEST_SKIP() << "no four-lane SIMD here";
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), angle(0.0, 6.3), size(0.1, 1.2);
    long settled = 0, fromOthers = 0;
    for (int trial = 0; trial < 40; ++trial) {
        Scene scene(8, 8);
        const int n = 2 + trial % 7;
        for (int k = 0; k < n; ++k) {
            Sphere sphere(kGlass, size(rng));
            sphere.transform(Mat4()
                                 .translate(Vec4::direction(0.6 * unit(rng), 0.6 * unit(rng), -3 + 0.6 * unit(rng)))
                                 .rotateX(angle(rng))
                                 .rotateZ(angle(rng)));
            scene.addShape(sphere);
        }
        const std::vector<PlacedSphere> spheres = placeSpheres(scene);
        const NearSets sets(spheres);
        for (int entered = 0; entered < n; ++entered) {
            if (sets.within2(entered) < 0.0) continue;
            std::vector<Ray> rays;
            for (int r = 0; r < 30; ++r) {
                const Vec4 from = offsetPoint(spheres[entered].worldCentre, 4.0,
                                              unitByReciprocal(Vec4::direction(unit(rng), unit(rng), unit(rng))));
                const double spread = r % 3 == 0 ? 1.5 : 0.8;
                const Vec4 aim = offsetPoint(spheres[entered].worldCentre, spread * spheres[entered].geometry.radius,
                                             Vec4::direction(unit(rng), unit(rng), unit(rng)));
                const Vec4 bent = Vec4::direction(unit(rng), unit(rng), unit(rng));
                Ray ray;
                // A ray that misses the sphere keeps its start: it does not meet it.
                if (!refractedInto(spheres, entered, from, aim, r % 2 ? &bent : nullptr, ray))
                    ray = {from, unitByReciprocal(aim - from)};
                rays.push_back(ray);
            }
            expectSideBySideAsAlone(sets, entered, rays, fromOthers, "clusters");
            if (HasFatalFailure()) return;
            settled += static_cast<long>(rays.size());
        }
    }
    EXPECT_GT(fromOthers, 100);
    EXPECT_GT(settled, 1000);
}

// Another sphere that touches the one entered where the rays leave it, from
// outside or inside: its hit and the way out are equally far to within
// rounding, which decides the search. The bound that rules such a sphere out
// beyond the way out must leave it to the exact test. (Cut its slack to
// nothing and this fails.)
TEST(NearSets, SpheresTouchingTheWayOutAreLeftToTheExactTest) {
    if (!fourLanesAvailable()) GTEST_SKIP() << "no four-lane SIMD here";
    struct Case {
        double radius, otherRadius;
        bool inside;  // the other sphere touches from inside
        Vec4 centre;
    };
    const Case cases[] = {{1.0, 0.15, false, Vec4::point(0, 0, -2)},  {1.0, 0.1, true, Vec4::point(0, 0, -2)},
                          {0.4, 0.4, false, Vec4::point(3, -1, -5)},  {2.0, 0.01, false, Vec4::point(-1, 2, -9)},
                          {1.0, 0.5, true, Vec4::point(0.5, 0, -3)},  {0.3, 1.0, false, Vec4::point(0, 0, -2)}};
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), hair(-1.0, 1.0);
    long fromOthers = 0;
    for (const Case& c : cases) {
        for (int side = 0; side < 8; ++side) {
            // Where the rays leave the sphere, and the other sphere there:
            // first in scene order, so that it stays where it is as near.
            const Vec4 out = unitByReciprocal(Vec4::direction(unit(rng), unit(rng), unit(rng)));
            const Vec4 leave = offsetPoint(c.centre, c.radius, out);
            const Vec4 otherCentre = offsetPoint(leave, c.inside ? -c.otherRadius : c.otherRadius, out);
            Scene scene(8, 8);
            Sphere other(kGlass, c.otherRadius);
            other.transform(Mat4().translate(otherCentre - Vec4::point()).rotateY(unit(rng)));
            scene.addShape(other);
            Sphere entered(kGlass, c.radius);
            entered.transform(Mat4().translate(c.centre - Vec4::point()).rotateX(unit(rng)));
            scene.addShape(entered);
            const std::vector<PlacedSphere> spheres = placeSpheres(scene);
            const NearSets sets(spheres);
            ASSERT_GE(sets.within2(1), 0.0);
            // Along the line of the centres, within a hair of it: in through
            // the far side, out at the touching point.
            std::vector<Ray> rays;
            for (int r = 0; r < 40; ++r) {
                const Vec4 from = offsetPoint(c.centre, -3.0 * c.radius, out);
                const Vec4 aim = Vec4::point(leave.x + 1e-13 * hair(rng), leave.y + 1e-13 * hair(rng),
                                             leave.z + 1e-13 * hair(rng));
                Ray ray;
                ASSERT_TRUE(refractedInto(spheres, 1, from, aim, nullptr, ray));
                rays.push_back(ray);
            }
            expectSideBySideAsAlone(sets, 1, rays, fromOthers, "touching");
            if (HasFatalFailure()) return;
        }
    }
    // The touching sphere won often enough for the test to tell.
    EXPECT_GT(fromOthers, 40);
}

// Spheres that are only moved (a core and beads sunk into it, as in the
// frame), some of whose translations have zero components: rays into the
// core, now and then with a component of the origin or the direction that
// is zero, -0, tiny, huge, infinite or NaN, find side by side what each
// finds alone, whether their four lanes come into the core's space and back
// by the translation alone or not.
TEST(NearSets, RaysIntoMovedSpheresFindWhatEachFindsAlone) {
    if (!fourLanesAvailable()) GTEST_SKIP() << "no four-lane SIMD here";
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double special[] = {0.0, -0.0, 1e-310, 1e-170, 1e170, inf, -inf, nan};
    const Vec4 cores[] = {Vec4::direction(0.0, 0.0, -3.0), Vec4::direction(1.5, -0.0, -4.0),
                          Vec4::direction(-2.0, 0.75, -6.0)};
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 7), which(0, 5);
    long met = 0;
    for (const Vec4& core : cores) {
        Scene scene(8, 8);
        for (int k = 0; k < 5; ++k) {
            // The beads first in scene order, half sunk into the core's side.
            const double radius = k < 4 ? 0.3 : 1.0;
            const Vec4 at = k < 4 ? offsetPoint(Vec4::point() + core, 1.0,
                                                unitByReciprocal(Vec4::direction(unit(rng), unit(rng), unit(rng))))
                                  : Vec4::point() + core;
            Sphere sphere(kGlass, radius);
            sphere.transform(Mat4().translate(at - Vec4::point()));
            scene.addShape(sphere);
        }
        const std::vector<PlacedSphere> spheres = placeSpheres(scene);
        for (const PlacedSphere& s : spheres) ASSERT_TRUE(s.movedOnly);
        const NearSets sets(spheres);
        ASSERT_GE(sets.within2(4), 0.0);
        std::vector<Ray> rays;
        for (int r = 0; r < 400; ++r) {
            const Vec4 from = offsetPoint(spheres[4].worldCentre, 4.0,
                                          unitByReciprocal(Vec4::direction(unit(rng), unit(rng), unit(rng))));
            const Vec4 aim = offsetPoint(spheres[4].worldCentre, 0.9, Vec4::direction(unit(rng), unit(rng), unit(rng)));
            const Vec4 bent = Vec4::direction(unit(rng), unit(rng), unit(rng));
            Ray ray;
            if (!refractedInto(spheres, 4, from, aim, r % 2 ? &bent : nullptr, ray)) continue;
            if (r % 5 == 0) {
                double* component[] = {&ray.origin.x,    &ray.origin.y,    &ray.origin.z,
                                       &ray.direction.x, &ray.direction.y, &ray.direction.z};
                *component[which(rng)] = special[pick(rng)];
            }
            rays.push_back(ray);
        }
        long fromOthers = 0;
        expectSideBySideAsAlone(sets, 4, rays, fromOthers, "moved");
        if (HasFatalFailure()) return;
        met += static_cast<long>(rays.size());
        EXPECT_GT(fromOthers, 5);
    }
    EXPECT_GT(met, 900);
}

}  // namespace
}  // namespace tallix
