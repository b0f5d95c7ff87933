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
// The wider margin of the cones whose columns are found row by row (below).
constexpr double kRowAngleMargin = 1e-5;
// Samples per side of a block.
constexpr int kSpan = 32;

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
    struct Seen {
        Vec4 toSphere;
        double distance, cosRadius, sinRadius;
        double cosRowRadius;  // with kRowAngleMargin
    };
    std::vector<Seen> of;  // one allocation a frame
    std::uint64_t everywhere = 0;

    SpheresSeen(const Vec4& eye, const std::vector<Vec4>& centres, const std::vector<double>& radii)
        : of(centres.size()) {
        for (std::size_t k = 0; k < centres.size(); ++k) {
            Seen& seen = of[k];
            seen.toSphere = centres[k] - eye;
            seen.distance = std::sqrt(dot(seen.toSphere, seen.toSphere));
            const double r = radii[k];
            const bool clear =
                r > 0.0 && std::isfinite(r) && std::isfinite(seen.distance) && seen.distance > r * (1.0 + 1e-6) + 1e-9;
            if (!clear) {
                everywhere |= std::uint64_t{1} << k;
                continue;
            }
            const double angularRadius = std::asin(r / seen.distance);
            seen.cosRadius = std::cos(angularRadius + kAngleMargin);
            seen.sinRadius = std::sin(angularRadius + kAngleMargin);
            seen.cosRowRadius = std::cos(angularRadius + kRowAngleMargin);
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
            const double cosReach = cosSpread * of[k].cosRadius - sinSpread * of[k].sinRadius;
            const double cosApart = dot(middle, of[k].toSphere) / (middleLength * of[k].distance);
            // Rounding in either cosine is far inside the margin.
            if (!(cosApart < cosReach)) mask |= std::uint64_t{1} << k;
        }
        return mask;
    }
};

// The columns of one row whose rays may meet a sphere, from the sphere's cone
// as seen from the eye: the ray through c = C + u·H (C: eye to the row's
// u = 0, H the scaled horizontal axis) is inside the cone of axis T (eye to
// centre) and half angle a when (T·c)² >= cos²a·|T|²·|c|², a quadratic in u
// that opens downward for the cones worked out this way: its roots bound the
// columns. The half angle is the sphere's angular radius plus
// kRowAngleMargin, so a ray that meets the sphere makes the quadratic at
// least 1e-10·|T|²·|c|². Kept far from the cases where rounding could come
// near that: C and H well apart and of like lengths (kRowSpread,
// kRowLengths), cones narrower than 60 degrees whose quadratic's leading
// coefficient is well below zero (kOpensDownward). The columns found are
// widened by one either side as well. Other rows and cones keep their
// spheres in every tile of the blocks that keep them.
constexpr double kRowSpread = 0.25;      // (C·H)² at most this times C²·H²
constexpr double kRowLengths = 100.0;    // C² at most this times H²
constexpr double kOpensDownward = 0.1;   // (T·H)² - K·H² below -this·K·H²
constexpr double kWidestRowCone = 0.5;   // cos 60 degrees

struct RowCone {
    double th, k, a;  // T·H; |T|²·cos²(half angle); (T·H)² - k·H²
};

}  // namespace

PrimaryTiles::PrimaryTiles(const RenderJob& job, const ImagePlane& plane, const std::vector<Vec4>& centres,
                           const std::vector<double>& radii, int endRow) {
    const int n = static_cast<int>(centres.size());
    if (n > 64 || job.width <= 0 || job.height <= 0) return;
    covers_ = true;
    firstRow_ = job.firstRow;
    rowStep_ = job.rowStep;
    endRow = std::min(endRow, job.height);
    if (job.firstRow >= endRow) return;  // no rows to trace
    // The job's rows, and the image row of its j-th.
    const int jobRows = (endRow - job.firstRow + job.rowStep - 1) / job.rowStep;
    const auto imageRow = [&](int j) { return job.firstRow + j * job.rowStep; };
    columns_ = (job.width + kTile - 1) / kTile;
    masks_.assign(static_cast<std::size_t>(jobRows) * columns_, 0);

    const SpheresSeen seen(job.eye, centres, radii);
    const std::uint64_t all = n > 0 ? ~std::uint64_t{0} >> (64 - n) : 0;
    // The cones whose columns are worked out row by row; the others are
    // kept in every tile of the blocks that keep them.
    const Vec4 horizontal = job.horizontalAxis * job.halfWidth;
    const double hh = dot(horizontal, horizontal);
    std::vector<RowCone> cones(static_cast<std::size_t>(n));
    std::uint64_t byRows = 0;
    for (int k = 0; k < n; ++k) {
        if ((seen.everywhere >> k) & 1) continue;
        RowCone& c = cones[k];
        c.th = dot(seen.of[k].toSphere, horizontal);
        const double cosine = seen.of[k].cosRowRadius;
        c.k = seen.of[k].distance * seen.of[k].distance * (cosine * cosine);
        c.a = c.th * c.th - c.k * hh;
        if (cosine > kWidestRowCone && c.a < -kOpensDownward * c.k * hh) byRows |= std::uint64_t{1} << k;
    }
    const double xScale = 2.0 / job.width;
    const double lastColumn = job.width - 1;
    // Sets bit k in the tiles of row `j` from column `left` to `right`.
    const auto keep = [&](int j, int left, int right, std::uint64_t bits) {
        std::uint64_t* row = masks_.data() + static_cast<std::size_t>(j) * columns_;
        for (int t = left / kTile; t <= right / kTile; ++t) row[t] |= bits;
    };

    for (int br = 0; br * kSpan < jobRows; ++br) {
        const int top = br * kSpan, bottom = std::min(jobRows, (br + 1) * kSpan) - 1;
        const Vec4 blockTop = plane.rowOffset(imageRow(top)), blockBottom = plane.rowOffset(imageRow(bottom));
        std::uint64_t rowCones = 0;
        for (int bc = 0; bc * kSpan < job.width; ++bc) {
            const int left = bc * kSpan, right = std::min(job.width, (bc + 1) * kSpan) - 1;
            const std::uint64_t block = seen.mayMeet(plane, blockTop, blockBottom, left, right, all);
            rowCones |= block & byRows;
            if ((block & ~byRows) != 0)
                for (int j = top; j <= bottom; ++j) keep(j, left, right, block & ~byRows);
        }
        for (int j = top; j <= bottom && rowCones != 0; ++j) {
            const Vec4 p = job.centreOffset + plane.rowOffset(imageRow(j));
            const double pp = dot(p, p), ph = dot(p, horizontal);
            if (!(ph * ph <= kRowSpread * pp * hh && pp <= kRowLengths * hh)) {
                keep(j, 0, job.width - 1, rowCones);
                continue;
            }
            for (std::uint64_t rest = rowCones; rest != 0; rest &= rest - 1) {
                const int k = lowestBit(rest);
                const RowCone& c = cones[k];
                const double tp = dot(seen.of[k].toSphere, p);
                const double b = tp * c.th - c.k * ph, c0 = tp * tp - c.k * pp;
                const double disc = b * b - c.a * c0;
                if (disc < 0.0) continue;  // the row passes by the cone
                // The columns of the roots (c.a < 0: the first is the lower),
                // widened; NaN keeps the whole row.
                const double root = std::sqrt(disc);
                double from = std::floor(((-b + root) / c.a + 1.0) / xScale) - 1.0,
                       to = std::ceil(((-b - root) / c.a + 1.0) / xScale) + 1.0;
                if (!(from >= 0.0)) from = 0.0;
                if (!(to <= lastColumn)) to = lastColumn;
                if (from > lastColumn || to < 0.0 || from > to) continue;
                keep(j, static_cast<int>(from), static_cast<int>(to), std::uint64_t{1} << k);
            }
        }
    }
}

}  // namespace tallix
