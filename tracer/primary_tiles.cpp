#include "tracer/primary_tiles.h"

#include <algorithm>
#include <cmath>

#include "tracer/render.h"

namespace tallix {

namespace {

// Angles in radians; rounding in the exact sphere test is of the order of
// 1e-16 of the distances involved.
constexpr double kAngleMargin = 1e-6;
constexpr double kHalfTurn = 3.14159;  // a little under pi: wider cones keep everything

double angleBetween(const Vec4& a, const Vec4& b) {
    return std::acos(std::clamp(dot(a, b) / std::sqrt(dot(a, a) * dot(b, b)), -1.0, 1.0));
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
            double spread = 0.0;
            for (const Vec4& c : corners) spread = std::max(spread, angleBetween(middle, c));
            // A sphere is apart from the cone when the angle between their
            // axes exceeds spread + its angular radius (with the margin):
            // compared as cosines, with no arc cosine per sphere and tile.
            const double cosSpread = std::cos(spread), sinSpread = std::sin(spread);
            const double middleLength = std::sqrt(dot(middle, middle));
            std::uint64_t mask = everywhere;
            for (int k = 0; k < n; ++k) {
                if ((everywhere >> k) & 1) continue;
                const double reach = spread + angularRadius[k] + kAngleMargin;
                const double cosReach = cosSpread * cosRadius[k] - sinSpread * sinRadius[k];
                const double cosApart = dot(middle, toSphere[k]) / (middleLength * distance[k]);
                // Rounding in either cosine is far inside the margin; NaN
                // anywhere keeps the sphere.
                if (!(reach < kHalfTurn && cosApart < cosReach)) mask |= std::uint64_t{1} << k;
            }
            masks_[static_cast<std::size_t>(tr) * columns_ + tc] = mask;
        }
    }
}

}  // namespace tallix
