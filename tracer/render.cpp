#include "tracer/render.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "scene/scene.h"
#include "tracer/flat_scene.h"
#include "tracer/primary_tiles.h"

namespace tallix {

ImagePlane::ImagePlane(const RenderJob& job)
    : job_(job), xScale_(2.0 / job.width), scaledHorizontal_(job.horizontalAxis * job.halfWidth) {}

Vec4 ImagePlane::rowOffset(int row) const {
    const int r = job_.height - 1 - row;  // row 0 is the top of the picture
    const double v = 2.0 * r / job_.height - 1.0;
    return (job_.verticalAxis * v) * job_.halfHeight;
}

Vec4 ImagePlane::direction(const Vec4& rowOffset, int column) const {
    const double u = column * xScale_ - 1.0;
    return unitByReciprocal((job_.centreOffset + scaledHorizontal_ * u) + rowOffset);
}

void renderImage(const RenderJob& job) {
    const auto scene = std::make_unique<Scene>(*job.scene);
    const int depthLimit = scene->depthLimit();
    const Vec4 referencePoint = scene->getCamera().eye;
    const FlatScene flat(*scene);
    const ImagePlane plane(job);
    const PrimaryTiles tiles(job, plane, flat.centres(), flat.radii());
    const CutOff cutOff(100.0);
    // Row by row, as ever: the debug lines come out in this order.
    for (int y = job.firstRow; y < job.height; y += job.rowStep) {
        const Vec4 rowOffset = plane.rowOffset(y);
        Rgb* sample = job.image + static_cast<long>(y) * job.width;
        for (int i = 0; i < job.width;) {
            // Four samples at a time, within one tile, where the tiles hold
            // the scene: their first hits are found side by side.
            static_assert(PrimaryTiles::kTile % 4 == 0, "four samples stay within a tile");
            Vec4 directions[4];
            const int count = tiles.covers() ? std::min(4, job.width - i) : 1;
            for (int l = 0; l < count; ++l) directions[l] = plane.direction(rowOffset, i + l);
            FlatScene::FirstHit first[4];
            if (tiles.covers() && flat.firstHits(job.eye, directions, count, tiles.mask(y, i), first)) {
                for (int l = 0; l < count; ++l)
                    if (first[l].sphere >= 0)
                        flat.traceFrom({job.eye, directions[l]}, 1.0, sample[i + l], 1, depthLimit, referencePoint,
                                       cutOff, first[l]);
                i += count;
                continue;
            }
            for (int l = 0; l < count; ++l, ++i) {
                const std::uint64_t firstHitAmong = tiles.covers() ? tiles.mask(y, i) : 0;
                flat.trace({job.eye, directions[l]}, 1.0, sample[i], 1, depthLimit, referencePoint, cutOff,
                           tiles.covers() ? &firstHitAmong : nullptr);
            }
        }
    }
}

}  // namespace tallix
