#include "tracer/light_cones.h"

#include "math/lanes.h"
#include "tracer/bound_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>


namespace tallix {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Relative and absolute widening of every cone: the exact test and the
// shadow ray round at about 1e-16 of the magnitudes involved.
constexpr double kMargin = 1e-9;
// A point must keep this much (relative) from the light, for the way's
// direction to be known well enough (and a sphere LightCones::kClearance).
constexpr double kNearest = 1e-3;
// The exact test rounds its squared distances at about 1e-16 of the squared
// distance from the ray's start to the centre, and a ray from far enough
// away then meets spheres it passes well clear of. Its tolerance (1e-7 of
// the radius, a squared length) covers this rounding, a hundredfold over,
// where that squared distance stays below 1e6 radii: the cones hold only for
// ways that start that near every sphere they may rule out.
constexpr double kExactReach2PerRadius = 1e6;
// Wider cones than this (sine of the half angle) are kept without a test.
constexpr double kWidestSine = 0.99;

std::uint64_t ruledOutOneAtATime(const double* ax, const double* ay, const double* az, const double* limit,
                                 int count, const Vec4& d) {
    std::uint64_t ruledOut = 0;
    for (int k = 0; k < count; ++k)
        ruledOut |= static_cast<std::uint64_t>(coneRuledOut(Lane1{ax[k]}, Lane1{ay[k]}, Lane1{az[k]}, Lane1{limit[k]},
                                                            Lane1{d.x}, Lane1{d.y}, Lane1{d.z}))
                    << k;
    return ruledOut;
}

}  // namespace

LightCones::LightCones(const std::vector<Vec4>& centres, const std::vector<double>& radii,
                       const std::vector<Light>& lights, bool fourLanes) {
    const int n = static_cast<int>(centres.size());
    if (n > 64 || n == 0) return;
    covers_ = true;
    fourLanes_ = fourLanes && fourLanesAvailable();
    count_ = n;
    const std::size_t stride = (n + 3) / 4 * 4;
    axisX_.assign(stride * lights.size(), 0.0);
    axisY_ = axisX_, axisZ_ = axisX_;
    cosineLimit_.assign(axisX_.size(), -kInfinity);

    for (std::size_t light = 0; light < lights.size(); ++light) {
        const Vec4& at = lights[light].position;
        const double fromOrigin = std::sqrt(dot(at, at));
        const double nearest = kNearest * (1.0 + fromOrigin);
        // A light without a finite place covers nothing: every sphere is kept.
        LightRow row{std::isfinite(nearest) ? nearest * nearest : kInfinity, kInfinity, 0, light * stride};
        // The shadow ray starts on the way, so within the point's distance
        // from the light; that and the light's distance from a centre bound
        // the exact test's distances (with the centres' and the light's own
        // magnitudes, which its transform rounds at).
        double farthest = kInfinity;
        for (int t = 0; t < n; ++t) {
            const std::size_t i = row.first + t;
            const Vec4 axis = centres[t] - at;
            const double distance = std::sqrt(dot(axis, axis));
            const double r = radii[t];
            const double scale = 1.0 + std::sqrt(dot(centres[t], centres[t])) + fromOrigin;
            const double widened = r * (1.0 + kMargin) + kMargin * scale;
            const double sine = widened / distance;
            // NaN, a sphere near or around the light, and one without a
            // finite, positive radius all land here.
            if (!(r > 0.0) || !std::isfinite(scale) || !(distance - widened >= kClearance * scale) ||
                !(sine <= kWidestSine)) {
                row.always |= std::uint64_t{1} << t;
                cosineLimit_[i] = kInfinity;
                continue;
            }
            axisX_[i] = axis.x / distance, axisY_[i] = axis.y / distance, axisZ_[i] = axis.z / distance;
            cosineLimit_[i] = -(std::sqrt(1.0 - sine * sine) * (1.0 - kMargin) - kMargin);
            farthest = std::min(farthest, std::sqrt(kExactReach2PerRadius * r) - (distance + scale));
        }
        // Negative where some sphere is too far even from the light itself.
        row.farthest2 = farthest >= 0.0 ? farthest * farthest : -1.0;
        lightRows_.push_back(row);
    }

    // Every point of a way from S's surface to the light lies in the hull of
    // S and the light, so within S's radius of the segment from its centre
    // to the light; the shadow ray's start, moved 1e-4 of the way toward the
    // light, lies on that way too. A sphere farther than its own radius and
    // that from the segment, with a margin, cannot block such a way.
    blockerLists_.resize(lights.size() * n);
    // Room for a few blockers per list, and each centre's distance from the
    // origin once, not once per pair.
    const std::size_t room = lights.size() * n * 4;
    if (fourLanes_)
        blockerFours_.reserve(room / 4);
    else
        blockerAxisX_.reserve(room), blockerAxisY_.reserve(room), blockerAxisZ_.reserve(room),
            blockerLimit_.reserve(room);
    blockerSphere_.reserve(room);
    // An entry of the lists: into blocks of four for the four-lane tests,
    // into columns for the others.
    auto add = [&](double ax, double ay, double az, double limit, int sphere) {
        const std::size_t k = blockerSphere_.size() % 4;
        blockerSphere_.push_back(sphere);
        if (!fourLanes_) {
            blockerAxisX_.push_back(ax), blockerAxisY_.push_back(ay), blockerAxisZ_.push_back(az);
            blockerLimit_.push_back(limit);
            return;
        }
        if (k == 0) blockerFours_.emplace_back();
        BlockerFour& four = blockerFours_.back();
        four.axisX[k] = ax, four.axisY[k] = ay, four.axisZ[k] = az, four.limit[k] = limit;
        if (k != 3) return;
        // The block is whole: the spheres of each set of its entries.
        const int* spheres = &blockerSphere_[blockerSphere_.size() - 4];
        four.spheresOf[0] = 0;
        for (unsigned m = 1; m < 16; ++m)
            four.spheresOf[m] = four.spheresOf[m & (m - 1)] | std::uint64_t{1} << spheres[lowestBit(m)];
    };
    // The centres as columns (padded to a multiple of four), each one's
    // distance from the origin and its radius's size: the pairs below are
    // tested four or two spheres at a time.
    const std::size_t columns = (n + 3) / 4 * 4;
    std::vector<double> columnStore(6 * columns);  // the six columns, one allocation
    double* const cx = columnStore.data();
    double *const cy = cx + columns, *const cz = cy + columns, *const r = cz + columns;
    double *const fromOriginOf = r + columns, *const size = fromOriginOf + columns;
    for (int t = 0; t < n; ++t) {
        cx[t] = centres[t].x, cy[t] = centres[t].y, cz[t] = centres[t].z, r[t] = radii[t];
        fromOriginOf[t] = std::sqrt(dot(centres[t], centres[t]));
        size[t] = std::fabs(radii[t]);
    }
    SegmentTest test;
    test.cx = cx, test.cy = cy, test.cz = cz, test.r = r;
    test.fromOriginOf = fromOriginOf, test.size = size;
    for (std::size_t light = 0; light < lights.size(); ++light) {
        const Vec4& at = lights[light].position;
        for (int from = 0; from < n; ++from) {
            BlockerList& list = blockerLists_[light * n + from];
            list.first = static_cast<int>(blockerSphere_.size());
            test.from = centres[from];
            test.axis = at - centres[from];
            test.length2 = dot(test.axis, test.axis);
            test.reach = radii[from];
            test.scale = 1.0 + std::sqrt(dot(at, at)) + fromOriginOf[from] + test.reach;
            test.bounded = radii[from] > 0.0 && std::isfinite(test.scale) && std::isfinite(test.length2);
            for (int t = 0; t < n;) {
                const int step = fourLanes_ ? std::min(4, n - t) : t + 1 < n ? 2 : 1;
                const int ruledOut = fourLanes_ ? clearOfFour(test, t)
                                     : step == 2 ? test.clearOf(Lane2{}, t)
                                                 : test.clearOf(Lane1{}, t);
                for (int j = 0; j < step; ++j, ++t) {
                    if ((ruledOut >> j) & 1) continue;
                    const std::size_t i = lightRows_[light].first + t;
                    add(axisX_[i], axisY_[i], axisZ_[i], cosineLimit_[i], t);
                }
            }
            list.count = static_cast<int>(blockerSphere_.size()) - list.first;
            while ((blockerSphere_.size() - list.first) % 4 != 0) add(0, 0, 0, -kInfinity, 0);
        }
    }
}

bool LightCones::candidatesFromOne(int light, int from, const Vec4& d, double distance2,
                                   std::uint64_t& found) const {
    const BlockerList* list = blockerListFor(light, from, d, distance2);
    if (list == nullptr) return false;
    found = 0;
    for (int k = list->first; k < list->first + list->count; ++k)
        if (!coneRuledOut(Lane1{blockerAxisX_[k]}, Lane1{blockerAxisY_[k]}, Lane1{blockerAxisZ_[k]},
                          Lane1{blockerLimit_[k]}, Lane1{d.x}, Lane1{d.y}, Lane1{d.z}))
            found |= std::uint64_t{1} << blockerSphere_[k];
    return true;
}

bool LightCones::candidates(int light, const Vec4& d, double distance2, std::uint64_t& found) const {
    if (!holdFor(light, d, distance2)) return false;
    const LightRow& row = lightRows_[light];
    const double *ax = &axisX_[row.first], *ay = &axisY_[row.first], *az = &axisZ_[row.first];
    const double* limit = &cosineLimit_[row.first];
    const std::uint64_t ruledOut = fourLanes_ ? ruledOutFourAtATime(ax, ay, az, limit, count_, d)
                                              : ruledOutOneAtATime(ax, ay, az, limit, count_, d);
    const std::uint64_t inScene = count_ >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count_) - 1;
    found = ~ruledOut & inScene;
    return true;
}

}  // namespace tallix
