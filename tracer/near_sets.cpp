#include "tracer/near_sets.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tracer/bound_tree.h"

namespace tallix {

namespace {

// How near a sphere (relative to its scale) a refracted ray may start for
// its first hit to be looked for among the spheres near it; and how many
// groups of those there may be.
constexpr double kNearFraction = 1e-3;
constexpr int kMostNearGroups = 2;

}  // namespace

NearSets::NearSets(const std::vector<PlacedSphere>& spheres) {
    const std::size_t n = spheres.size();
    sets_.resize(n);
    // How near sphere `from` may start a ray for its set to hold the first
    // hit; NaN where it has no set. No ray refracts into a sphere that lets
    // no light through (the trace bends rays only where the transparency is
    // not zero), so such a sphere needs none.
    const auto nearWithin = [&](std::size_t from) {
        const double r = spheres[from].geometry.radius;
        const Vec4& c = spheres[from].worldCentre;
        const double scale = 1.0 + r + std::sqrt(dot(c, c));
        const bool refracts = spheres[from].props.transparency != 0.0;
        return refracts && r > 0.0 && std::isfinite(scale) ? kNearFraction * scale
                                                           : std::numeric_limits<double>::quiet_NaN();
    };
    // NaN, infinities and a radius that is not positive keep the other.
    const auto isNear = [&](std::size_t from, std::size_t t, double within) {
        const PlacedSphere& other = spheres[t];
        const Vec4 apart = other.worldCentre - spheres[from].worldCentre;
        const double reach = spheres[from].geometry.radius + other.geometry.radius + 2.0 * within;
        return !(other.geometry.radius > 0.0 && std::sqrt(dot(apart, apart)) > reach);
    };
    // The members first, so that each store is allocated once: set `from`'s
    // are near[firstMember, firstMember + memberCount), as members_ will
    // hold them.
    std::vector<int> near;
    near.reserve(std::min(n * n, 4 * n));  // each is near itself; the frame's a few others
    std::size_t owns = 0, groups = 0;
    for (std::size_t from = 0; from < n; ++from) {
        const double within = nearWithin(from);
        if (std::isnan(within)) continue;
        NearSet& set = sets_[from];
        set.firstMember = static_cast<int>(near.size());
        for (std::size_t t = 0; t < n; ++t)
            if (isNear(from, t, within)) near.push_back(static_cast<int>(t));
        set.memberCount = static_cast<int>(near.size()) - set.firstMember;
        ++owns, groups += (static_cast<std::size_t>(set.memberCount) + 3) / 4;
    }
    ownTests_.reserve(owns), groups_.reserve(groups), members_.reserve(near.size());
    for (std::size_t from = 0; from < n; ++from) {
        const PlacedSphere& s = spheres[from];
        const double r = s.geometry.radius;
        const double within = nearWithin(from);
        if (std::isnan(within)) continue;
        NearSet& set = sets_[from];
        set.own = static_cast<int>(ownTests_.size());
        OwnTest& own = ownTests_.emplace_back();
        double ownInverse[16], ownMatrix[16];
        s.inverse.copyTo(ownInverse), s.matrix.copyTo(ownMatrix);
        own.movedOnly = s.movedOnly;
        for (int lane = 0; lane < 4; ++lane) {
            for (int e = 0; e < 16; ++e) own.inverse[e][lane] = ownInverse[e], own.matrix[e][lane] = ownMatrix[e];
            own.radius[lane] = r;
            own.cx[lane] = s.geometry.centre.x, own.cy[lane] = s.geometry.centre.y, own.cz[lane] = s.geometry.centre.z;
        }
        set.first = static_cast<int>(groups_.size());
        for (int i = 0; i < set.memberCount; ++i) {
            const int lane = i % 4;
            if (lane == 0) {
                groups_.emplace_back();
                for (int& k : groups_.back().sphere) k = -1;
            }
            NearGroup& group = groups_.back();
            const std::size_t t = static_cast<std::size_t>(near[set.firstMember + i]);
            const PlacedSphere& other = spheres[t];
            Member& m = members_.emplace_back();
            other.inverse.copyTo(m.inverse), other.matrix.copyTo(m.matrix);
            m.radius = other.geometry.radius;
            m.cx = other.geometry.centre.x, m.cy = other.geometry.centre.y, m.cz = other.geometry.centre.z;
            const Vec4& w = other.worldCentre;
            const double r2 = m.radius * m.radius, c2 = dot(w, w);
            const bool bounded = m.radius > 0.0 && std::isfinite(r2) && std::isfinite(c2);
            constexpr double kInfinity = std::numeric_limits<double>::infinity();
            m.wx = w.x, m.wy = w.y, m.wz = w.z;
            m.reach2 = bounded ? r2 : kInfinity;
            m.margin = bounded ? BoundTree::kMarginScale * (1.0 + r2 + c2) : 0.0;
            m.sphere = static_cast<int>(t);
            for (int e = 0; e < 16; ++e) group.inverse[e][lane] = m.inverse[e], group.matrix[e][lane] = m.matrix[e];
            group.radius[lane] = m.radius;
            group.cx[lane] = m.cx, group.cy[lane] = m.cy, group.cz[lane] = m.cz;
            group.sphere[lane] = m.sphere;
        }
        set.count = static_cast<int>(groups_.size()) - set.first;
        if (set.count <= kMostNearGroups) set.within2 = within * within;
    }
}

}  // namespace tallix
