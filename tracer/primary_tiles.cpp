#include "tracer/primary_tiles.h"

#include <algorithm>
#include <cmath>

#include "tracer/render.h"

namespace tallix {

namespace {

// Angles in radians; rounding in the exact sphere test is of the order of
// 1e-16 of the distances involved.
constexpr double kAngleMargin = 1e-6;
// cos 1.5: a tile's cone no wider than 1.5 radians, and a sphere's disc at
// most a quarter turn plus the margin, stay clear of half a turn together.
constexpr double kCosWidest = 0.0707372016677029;

double cosineBetween(const Vec4& a, const Vec4& b) {
    return std::clamp(dot(a, b) / std::sqrt(dot(a, a) * dot(b, b)), -1.0, 1.0);
}

}  // namespace

PrimaryTiles::PrimaryTiles(const RenderJob& job, const ImagePlane& plane, const std::vector<Vec4>& centres,
                           const std::vector<double>& radii) {
    const int n = static_cast<int>(centres.size());
    if (n > 64 || job.width <= 0 || job.height <= 0) return;
    covers_ = true;
    columns_ = (job.width + kTile - 1) / kTile;
    const int rows = (job.height + kTile - 1) / kTile;
    masks_.assign(static_cast<std::size_t>(rows) * columns_, 0);

    // Each sphere as seen from the eye: its direction and angular radius, or
    // kept everywhere when the eye is in or near it, or it has no finite bound.
    std::vector<Vec4> toSphere(n);
    std::vector<double> angularRadius(n), distance(n), cosRadius(n), sinRadius(n);
    std::uint64_t everywhere = 0;
    for (int k = 0; k < n; ++k) {
        toSphere[k] = centres[k] - job.eye;
        distance[k] = std::sqrt(dot(toSphere[k], toSphere[k]));
        const double r = radii[k];
        const bool clear =
            r > 0.0 && std::isfinite(r) && std::isfinite(distance[k]) && distance[k] > r * (1.0 + 1e-6) + 1e-9;
        if (!clear) {
            everywhere |= std::uint64_t{1} << k;
            continue;
        }
        angularRadius[k] = std::asin(r / distance[k]);
        cosRadius[k] = std::cos(angularRadius[k] + kAngleMargin);
        sinRadius[k] = std::sin(angularRadius[k] + kAngleMargin);
    }

    for (int tr = 0; tr < rows; ++tr) {
        const int top = tr * kTile, bottom = std::min(job.height - 1, top + kTile - 1);
        const Vec4 topOffset = plane.rowOffset(top), bottomOffset = plane.rowOffset(bottom);
        for (int tc = 0; tc < columns_; ++tc) {
            const int left = tc * kTile, right = std::min(job.width - 1, left + kTile - 1);
            // The samples' directions are normalised points of a flat quad,
            // so the four corners span every ray of the tile.
            const Vec4 corners[4] = {plane.direction(topOffset, left), plane.direction(topOffset, right),
                                     plane.direction(bottomOffset, left), plane.direction(bottomOffset, right)};
            const Vec4 middle = corners[0] + corners[1] + corners[2] + corners[3];
            // The cone's half angle, as its cosine and sine: no arc cosine
            // per corner. Near 1 the sine is good to about 1e-8, as the
            // angle itself would be, far inside the margin.
            double cosSpread = 1.0;
            for (const Vec4& c : corners) cosSpread = std::min(cosSpread, cosineBetween(middle, c));
            const double sinSpread = std::sqrt(1.0 - cosSpread * cosSpread);
            // A sphere is apart from the cone when the angle between their
            // axes exceeds spread + its angular radius (with the margin):
            // compared as cosines. A cone too wide for that (the sum could
            // pass half a turn) keeps every sphere; so does NaN anywhere.
            const bool narrow = cosSpread > kCosWidest;
            const double middleLength = std::sqrt(dot(middle, middle));
            const std::uint64_t all = n > 0 ? ~std::uint64_t{0} >> (64 - n) : 0;
            std::uint64_t mask = narrow ? everywhere : all;
            for (int k = 0; narrow && k < n; ++k) {
                if ((everywhere >> k) & 1) continue;
                const double cosReach = cosSpread * cosRadius[k] - sinSpread * sinRadius[k];
                const double cosApart = dot(middle, toSphere[k]) / (middleLength * distance[k]);
                // Rounding in either cosine is far inside the margin.
                if (!(cosApart < cosReach)) mask |= std::uint64_t{1} << k;
            }
            masks_[static_cast<std::size_t>(tr) * columns_ + tc] = mask;
        }
    }
}

}  // namespace tallix
