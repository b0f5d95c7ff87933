#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
}  // namespace tallix
