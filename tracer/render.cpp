#include "tracer/render.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "scene/scene.h"
#include "tracer/flat_scene.h"
#include "tracer/primary_tiles.h"
#include "tracer/trace.h"


namespace tallix {

ImagePlane::ImagePlane(const RenderJob& job)
    : job_(job),
      xScale_(2.0 / job.width),
      scaledHorizontal_(job.horizontalAxis * job.halfWidth),
      fourLanes_(fourLanesAvailable()) {}

Vec4 ImagePlane::rowOffset(int row) const {
    const int r = job_.height - 1 - row;  // row 0 is the top of the picture
    const double v = 2.0 * r / job_.height - 1.0;
    return (job_.verticalAxis * v) * job_.halfHeight;
}

Vec4 ImagePlane::direction(const Vec4& rowOffset, int column) const {
    Lane1 x, y, z;
    directionLanes(rowOffset, Lane1{static_cast<double>(column)}, x, y, z);
    return Vec4::direction(x.v, y.v, z.v);
}

void ImagePlane::directions(const Vec4& rowOffset, int column, int count, Vec4* out) const {
    if (fourLanes_) {
        fourDirections(rowOffset, column, count, out);
        return;
    }
    for (int offset = 0; offset < count; ++offset) out[offset] = direction(rowOffset, column + offset);
}

namespace {

// The limits of every primary ray: the copy's depth limit, and the cut-off
// from its camera's eye (where the primary rays start).
TraceLimits imageLimits(const Scene& scene) {
    return {scene.depthLimit(), scene.getCamera().eye, tracing::kImageCutOff};
}

// One row of renderImage: the job's scene, plane and tiles made once for all.
// Inlined into the loop over rows, which keeps what the rows share in
// registers.
__attribute__((always_inline)) inline void traceRow(const RenderJob& job, const ImagePlane& plane,
                                                   const FlatScene& flat, const PrimaryTiles& tiles, int y,
                                                   Vec4 (&directions)[FlatScene::kGroup],
                                                   FlatScene::FirstHit (&first)[FlatScene::kGroup]) {
    const Vec4 rowOffset = plane.rowOffset(y);
    Rgb* sample = job.image + static_cast<long>(y) * job.width;
    const std::uint64_t* rowMasks = tiles.covers() ? tiles.masksOfRow(y) : nullptr;
    // Only the groups from the first tile that may meet a sphere to the
    // last: the others are misses all through.
    int begin = 0, end = job.width;
    if (rowMasks != nullptr) {
        int firstTile = 0, lastTile = tiles.columns() - 1;
        while (firstTile <= lastTile && rowMasks[firstTile] == 0) ++firstTile;
        if (firstTile > lastTile) return;
        while (rowMasks[lastTile] == 0) --lastTile;
        constexpr int kTilesPerGroup = FlatScene::kGroup / PrimaryTiles::kTile;
        begin = firstTile / kTilesPerGroup * FlatScene::kGroup;
        end = std::min(job.width, (lastTile / kTilesPerGroup + 1) * FlatScene::kGroup);
    }
    for (int i = begin; i < end;) {
        // A group of samples at a time, whole tiles' rows, where the
        // tiles hold the scene: their first hits are found side by side,
        // a tile at a time, and the group is traced together.
        static_assert(FlatScene::kGroup % PrimaryTiles::kTile == 0, "a group holds whole tiles");
        static_assert(PrimaryTiles::kTile == 8, "directions come four and first hits eight at a time");
        const int count = tiles.covers() ? std::min(FlatScene::kGroup, job.width - i) : 1;
        // A tile whose rays can meet no sphere needs neither their
        // directions nor a search: its rays are misses, which the group
        // skips.
        bool found = tiles.covers(), searched = false;
        for (int offset = 0; found && offset < count; offset += PrimaryTiles::kTile) {
            const int n = std::min(PrimaryTiles::kTile, count - offset);
            const std::uint64_t among = rowMasks[(i + offset) / PrimaryTiles::kTile];
            if (among == 0) {
                // A whole tile's row fits: the group has room for kGroup.
                for (int k = 0; k < PrimaryTiles::kTile; ++k) first[offset + k].sphere = -1;
                continue;
            }
            found = flat.primaryHits(plane, job.eye, rowOffset, i + offset, n, among, directions + offset,
                                     first + offset);
            searched = true;
        }
        if (found) {
            if (searched) flat.traceGroup(job.eye, directions, count, sample + i, 1, first);
            i += count;
            continue;
        }
        for (int offset = 0; offset < count; offset += 4)
            plane.directions(rowOffset, i + offset, std::min(4, count - offset), directions + offset);
        for (int offset = 0; offset < count; ++offset, ++i) {
            const std::uint64_t firstHitAmong = tiles.covers() ? tiles.mask(y, i) : 0;
            flat.trace({job.eye, directions[offset]}, 1.0, sample[i], 1, tiles.covers() ? &firstHitAmong : nullptr);
        }
    }
}

// renderImage's rows as `steps` give them (RowSteps' members, here without
// virtual calls for renderImage).
template <class Steps>
void renderRowsOf(const RenderJob& job, Steps& steps) {
    const auto scene = std::make_unique<Scene>(*job.scene);
    const FlatScene flat(*scene, imageLimits(*scene));
    const ImagePlane plane(job);
    // Each group fills what it reads of these first: made once, not per group.
    Vec4 directions[FlatScene::kGroup];
    FlatScene::FirstHit first[FlatScene::kGroup];
    for (int from = 0, end = 0; steps.nextRows(from, end);) {
        RenderJob band = job;
        band.firstRow = from;
        const PrimaryTiles tiles(band, plane, flat.centres(), flat.radii(), end);
        const int rowEnd = std::min(end, job.height), rowStep = job.rowStep;
        // Row by row, as ever: the debug lines come out in this order.
        for (int y = from; y < rowEnd; y += rowStep) {
            steps.before(y);
            traceRow(job, plane, flat, tiles, y, directions, first);
            steps.after(y);
        }
    }
}

}  // namespace

void renderImage(const RenderJob& job) {
    struct {
        const RenderJob& job;
        bool given = false;
        bool nextRows(int& first, int& end) {
            first = job.firstRow;
            end = job.height;
            return !std::exchange(given, true);
        }
        void before(int) {}
        void after(int) {}
    } allAtOnce{job};
    renderRowsOf(job, allAtOnce);
}

void renderImageRows(const RenderJob& job, RowSteps& steps) { renderRowsOf(job, steps); }

void renderImagePlainly(const RenderJob& job) {
    const auto scene = std::make_unique<Scene>(*job.scene);
    const TraceLimits limits = imageLimits(*scene);
    const ImagePlane plane(job);
    for (int y = job.firstRow; y < job.height; y += job.rowStep) {
        const Vec4 rowOffset = plane.rowOffset(y);
        Rgb* sample = job.image + static_cast<long>(y) * job.width;
        for (int i = 0; i < job.width; ++i)
            scene->trace({job.eye, plane.direction(rowOffset, i)}, 1.0, sample[i], 1, limits.depthLimit,
                         limits.referencePoint, limits.cutOff);
    }
}

}  // namespace tallix
