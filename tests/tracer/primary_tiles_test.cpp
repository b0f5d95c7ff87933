#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "common/random_spheres.h"
#include "tracer/primary_tiles.h"
#include "tracer/render.h"

namespace tallix {
namespace {

// Every sphere that the exact test hits with a sample's primary ray is kept
// for that sample's tile: from eyes inside and outside the spheres, for
// narrow and very wide views, images whose edges cut tiles short, and jobs
// of every few rows, and spheres whose discs span many tiles.
TEST(PrimaryTiles, KeepEverySphereAPrimaryRayHits) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), coordinate(-3.0, 3.0);
    long kept = 0, ruledOut = 0;
    for (int scene = 0; scene < 32; ++scene) {
        // The last ones wide, with discs that span many tiles.
        const bool wide = scene >= 24;
        const RandomSpheres placed(wide ? 40 : 1 + scene * 2, rng, scene % 3 == 0 ? 4 : 1);
        RenderJob job;
        job.width = wide ? 300 + scene : 20 + scene * 3;
        job.height = wide ? 40 : 9 + scene * 3;
        const double fieldOfView = wide ? 30.0 + 5.0 * (scene - 24) : scene % 4 == 3 ? 170.0 : 20.0 + 5.0 * scene;
        job.halfHeight = std::tan(fieldOfView * 0.017453292519943295 / 2);
        job.halfWidth = job.width * job.halfHeight / job.height;
        // Looking about toward the spheres, from the origin or elsewhere.
        job.eye = scene % 2 ? Vec4::point() : Vec4::point(coordinate(rng), coordinate(rng), coordinate(rng) - 2.0);
        const Vec4 w = unitByReciprocal(Vec4::direction(0.3 * unit(rng), 0.3 * unit(rng), 1.0));
        const Vec4 u = unitByReciprocal(Vec4::direction(0, 1, 0).cross(w));
        job.centreOffset = -w;
        job.horizontalAxis = u;
        job.verticalAxis = unitByReciprocal(w.cross(u));

        job.firstRow = scene % 3;
        job.rowStep = scene % 4 == 1 ? 1 : 1 + scene % 5;
        const ImagePlane plane(job);
        const PrimaryTiles tiles(job, plane, placed.centres, placed.radii);
        ASSERT_TRUE(tiles.covers());
        for (int y = job.firstRow; y < job.height; y += job.rowStep) {
            const Vec4 rowOffset = plane.rowOffset(y);
            for (int i = 0; i < job.width; ++i) {
                const Ray ray{job.eye, plane.direction(rowOffset, i)};
                const std::uint64_t mask = tiles.mask(y, i);
                for (std::size_t k = 0; k < placed.spheres.size(); ++k) {
                    const bool candidate = (mask >> k) & 1;
                    Vec4 hit;
                    if (placed.spheres[k]->intersect(ray, hit)) {
                        ASSERT_TRUE(candidate) << "scene " << scene << " sample " << y << "," << i << " sphere " << k;
                    }
                    (candidate ? kept : ruledOut) += 1;
                }
            }
        }
    }
    EXPECT_GT(ruledOut, kept);
}

}  // namespace
}  // namespace tallix
