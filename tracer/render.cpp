#include "tracer/render.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "scene/scene.h"
#include "tracer/flat_scene.h"
#include "tracer/primary_tiles.h"
#include "tracer/trace.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace tallix {

ImagePlane::ImagePlane(const RenderJob& job)
    : job_(job),
      xScale_(2.0 / job.width),
      scaledHorizontal_(job.horizontalAxis * job.halfWidth),
      fourLanes_(BoundTree::fourLanesAvailable()) {}

Vec4 ImagePlane::rowOffset(int row) const {
    const int r = job_.height - 1 - row;  // row 0 is the top of the picture
    const double v = 2.0 * r / job_.height - 1.0;
    return (job_.verticalAxis * v) * job_.halfHeight;
}

Vec4 ImagePlane::direction(const Vec4& rowOffset, int column) const {
    const double u = column * xScale_ - 1.0;
    return unitByReciprocal((job_.centreOffset + scaledHorizontal_ * u) + rowOffset);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
namespace {

// direction() in four lanes, each making its operations in their order.
__attribute__((target("avx"))) void fourDirections(const Vec4& centre, const Vec4& horizontal, const Vec4& rowOffset,
                                                   double xScale, int column, int count, Vec4* out) {
    const __m256d columns = _mm256_set_pd(column + 3, column + 2, column + 1, column);
    const __m256d u = _mm256_sub_pd(_mm256_mul_pd(columns, _mm256_set1_pd(xScale)), _mm256_set1_pd(1.0));
    // (centre + horizontal·u) + rowOffset, per component.
    const __m256d x = _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(centre.x), _mm256_mul_pd(u, _mm256_set1_pd(horizontal.x))),
                                    _mm256_set1_pd(rowOffset.x));
    const __m256d y = _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(centre.y), _mm256_mul_pd(u, _mm256_set1_pd(horizontal.y))),
                                    _mm256_set1_pd(rowOffset.y));
    const __m256d z = _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(centre.z), _mm256_mul_pd(u, _mm256_set1_pd(horizontal.z))),
                                    _mm256_set1_pd(rowOffset.z));
    const __m256d k = _mm256_div_pd(
        _mm256_set1_pd(1.0),
        _mm256_sqrt_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y)), _mm256_mul_pd(z, z))));
    double ux[4], uy[4], uz[4];
    _mm256_storeu_pd(ux, _mm256_mul_pd(x, k)), _mm256_storeu_pd(uy, _mm256_mul_pd(y, k)),
        _mm256_storeu_pd(uz, _mm256_mul_pd(z, k));
    for (int l = 0; l < count; ++l) out[l] = Vec4::direction(ux[l], uy[l], uz[l]);
}

}  // namespace
#endif

void ImagePlane::directions(const Vec4& rowOffset, int column, int count, Vec4* out) const {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (fourLanes_) {
        fourDirections(job_.centreOffset, scaledHorizontal_, rowOffset, xScale_, column, count, out);
        return;
    }
#endif
    for (int l = 0; l < count; ++l) out[l] = direction(rowOffset, column + l);
}

void renderImage(const RenderJob& job) {
    const auto scene = std::make_unique<Scene>(*job.scene);
    const int depthLimit = scene->depthLimit();
    const Vec4 referencePoint = scene->getCamera().eye;
    const FlatScene flat(*scene);
    const ImagePlane plane(job);
    const PrimaryTiles tiles(job, plane, flat.centres(), flat.radii());
    const CutOff cutOff(tracing::kImageCutOff);
    // Row by row, as ever: the debug lines come out in this order.
    for (int y = job.firstRow; y < job.height; y += job.rowStep) {
        const Vec4 rowOffset = plane.rowOffset(y);
        Rgb* sample = job.image + static_cast<long>(y) * job.width;
        for (int i = 0; i < job.width;) {
            // A group of samples at a time, whole tiles' rows, where the
            // tiles hold the scene: their first hits are found side by side,
            // a tile at a time, and the group is traced together.
            static_assert(FlatScene::kGroup % PrimaryTiles::kTile == 0, "a group holds whole tiles");
            static_assert(PrimaryTiles::kTile == 8, "directions come four and first hits eight at a time");
            Vec4 directions[FlatScene::kGroup];
            FlatScene::FirstHit first[FlatScene::kGroup];
            const int count = tiles.covers() ? std::min(FlatScene::kGroup, job.width - i) : 1;
            for (int l = 0; l < count; l += 4) plane.directions(rowOffset, i + l, std::min(4, count - l), directions + l);
            bool found = tiles.covers();
            for (int l = 0; found && l < count; l += PrimaryTiles::kTile)
                found = flat.firstHits(job.eye, directions + l, std::min(PrimaryTiles::kTile, count - l),
                                       tiles.mask(y, i + l), first + l);
            if (found) {
                flat.traceGroup(job.eye, directions, count, sample + i, 1, depthLimit, referencePoint, cutOff, first);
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

void renderImagePlainly(const RenderJob& job) {
    const auto scene = std::make_unique<Scene>(*job.scene);
    const int depthLimit = scene->depthLimit();
    const Vec4 referencePoint = scene->getCamera().eye;
    const ImagePlane plane(job);
    for (int y = job.firstRow; y < job.height; y += job.rowStep) {
        const Vec4 rowOffset = plane.rowOffset(y);
        Rgb* sample = job.image + static_cast<long>(y) * job.width;
        for (int i = 0; i < job.width; ++i)
            scene->trace({job.eye, plane.direction(rowOffset, i)}, 1.0, sample[i], 1, depthLimit, referencePoint,
                         tracing::kImageCutOff);
    }
}

}  // namespace tallix
