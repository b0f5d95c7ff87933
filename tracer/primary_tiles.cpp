#include "tracer/primary_tiles.h"

#include <algorithm>
#include <cmath>

#include "math/lanes.h"
#include "tracer/bound_tree.h"
#include "tracer/render.h"

namespace tallix {

namespace {

// Angles in radians; rounding in the exact sphere test is of the order of
// 1e-16 of the distances involved.
constexpr double kAngleMargin = 1e-6;
// cos 1.5: a tile's cone no wider than 1.5 radians, and a sphere's disc at
// most a quarter turn plus the margin, stay clear of half a turn together.
constexpr double kCosWidest = 0.0707372016677029;
// Tiles per side of a block.
constexpr int kBlock = 4;

// ImagePlane::direction of columns `left` and `right` of a row.
void cornersOfRow(const ImagePlane& plane, const Vec4& rowOffset, int left, int right, Vec4* out) {
    Lane2 x, y, z;
    plane.directionLanes(rowOffset, Lane2::of(left, right), x, y, z);
    out[0] = Vec4::direction(x.first(), y.first(), z.first());
    out[1] = Vec4::direction(x.second(), y.second(), z.second());
}

double cosineBetween(const Vec4& a, const Vec4& b) {
    return std::clamp(dot(a, b) / std::sqrt(dot(a, a) * dot(b, b)), -1.0, 1.0);
}

// Each sphere as seen from the eye: its direction and angular radius, or
// kept everywhere when the eye is in or near it, or it has no finite bound.
struct SpheresSeen {
    std::vector<Vec4> toSphere;
    std::vector<double> distance, cosRadius, sinRadius;
    std::uint64_t everywhere = 0;

    SpheresSeen(const Vec4& eye, const std::vector<Vec4>& centres, const std::vector<double>& radii)
        : toSphere(centres.size()), distance(centres.size()), cosRadius(centres.size()), sinRadius(centres.size()) {
        for (std::size_t k = 0; k < centres.size(); ++k) {
            toSphere[k] = centres[k] - eye;
            distance[k] = std::sqrt(dot(toSphere[k], toSphere[k]));
            const double r = radii[k];
            const bool clear =
                r > 0.0 && std::isfinite(r) && std::isfinite(distance[k]) && distance[k] > r * (1.0 + 1e-6) + 1e-9;
            if (!clear) {
                everywhere |= std::uint64_t{1} << k;
                continue;
            }
            const double angularRadius = std::asin(r / distance[k]);
            cosRadius[k] = std::cos(angularRadius + kAngleMargin);
            sinRadius[k] = std::sin(angularRadius + kAngleMargin);
        }
    }

    // Which of the candidates the rays through the samples of the rows at
    // `topOffset` to `bottomOffset` (ImagePlane::rowOffset) and the columns
    // from `left` to `right` may meet.
    std::uint64_t mayMeet(const ImagePlane& plane, const Vec4& topOffset, const Vec4& bottomOffset, int left,
                          int right, std::uint64_t candidates) const {
        // The samples' directions are normalised points of a flat quad, so
        // the four corners span every ray between them; a row's two, side by
        // side.
        Vec4 corners[4];
        cornersOfRow(plane, topOffset, left, right, corners);
        cornersOfRow(plane, bottomOffset, left, right, corners + 2);
        const Vec4 middle = corners[0] + corners[1] + corners[2] + corners[3];
        // The cone's half angle, as its cosine and sine: no arc cosine per
        // corner. Near 1 the sine is good to about 1e-8, as the angle itself
        // would be, far inside the margin.
        double cosSpread = 1.0;
        for (const Vec4& c : corners) cosSpread = std::min(cosSpread, cosineBetween(middle, c));
        // A sphere is apart from the cone when the angle between their axes
        // exceeds spread + its angular radius (with the margin): compared as
        // cosines. A cone too wide for that (the sum could pass half a turn)
        // keeps every sphere; so does NaN anywhere.
        if (!(cosSpread > kCosWidest)) return candidates;
        const double sinSpread = std::sqrt(1.0 - cosSpread * cosSpread);
        const double middleLength = std::sqrt(dot(middle, middle));
        std::uint64_t mask = candidates & everywhere;
        for (std::uint64_t rest = candidates & ~everywhere; rest != 0; rest &= rest - 1) {
            const int k = lowestBit(rest);
            const double cosReach = cosSpread * cosRadius[k] - sinSpread * sinRadius[k];
            const double cosApart = dot(middle, toSphere[k]) / (middleLength * distance[k]);
            // Rounding in either cosine is far inside the margin.
            if (!(cosApart < cosReach)) mask |= std::uint64_t{1} << k;
        }
        return mask;
    }
};

}  // namespace

PrimaryTiles::PrimaryTiles(const RenderJob& job, const ImagePlane& plane, const std::vector<Vec4>& centres,
                           const std::vector<double>& radii) {
    const int n = static_cast<int>(centres.size());
    if (n > 64 || job.width <= 0 || job.height <= 0) return;
    covers_ = true;
    firstRow_ = job.firstRow;
    rowStep_ = job.rowStep;
    if (job.firstRow >= job.height) return;  // no rows to trace
    // The job's rows, and the image row of its j-th.
    const int jobRows = (job.height - job.firstRow + job.rowStep - 1) / job.rowStep;
    const auto imageRow = [&](int j) { return job.firstRow + j * job.rowStep; };
    columns_ = (job.width + kTile - 1) / kTile;
    const int rows = (jobRows + kTile - 1) / kTile;
    masks_.assign(static_cast<std::size_t>(rows) * columns_, 0);

    const SpheresSeen seen(job.eye, centres, radii);
    const std::uint64_t all = n > 0 ? ~std::uint64_t{0} >> (64 - n) : 0;
    constexpr int kSpan = kBlock * kTile;
    for (int br = 0; br * kSpan < jobRows; ++br) {
        const Vec4 blockTop = plane.rowOffset(imageRow(br * kSpan)),
                   blockBottom = plane.rowOffset(imageRow(std::min(jobRows, (br + 1) * kSpan) - 1));
        // The offsets of the block's tile rows: their first and last rows.
        Vec4 tops[kBlock], bottoms[kBlock];
        const int tileRows = std::min(rows, (br + 1) * kBlock) - br * kBlock;
        for (int t = 0; t < tileRows; ++t) {
            const int tr = br * kBlock + t;
            tops[t] = plane.rowOffset(imageRow(tr * kTile));
            bottoms[t] = plane.rowOffset(imageRow(std::min(jobRows, (tr + 1) * kTile) - 1));
        }
        for (int bc = 0; bc * kSpan < job.width; ++bc) {
            const int blockLeft = bc * kSpan, blockRight = std::min(job.width, (bc + 1) * kSpan) - 1;
            const std::uint64_t block = seen.mayMeet(plane, blockTop, blockBottom, blockLeft, blockRight, all);
            // A tile's rays are among its block's: it keeps no sphere its
            // block has ruled out.
            for (int t = 0; t < tileRows; ++t) {
                const int tr = br * kBlock + t;
                for (int tc = bc * kBlock; tc < std::min(columns_, (bc + 1) * kBlock); ++tc) {
                    const int left = tc * kTile, right = std::min(job.width, (tc + 1) * kTile) - 1;
                    masks_[static_cast<std::size_t>(tr) * columns_ + tc] =
                        block == 0 ? 0 : seen.mayMeet(plane, tops[t], bottoms[t], left, right, block);
                }
            }
        }
    }
}

}  // namespace tallix
