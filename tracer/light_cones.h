#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "math/lanes.h"
#include "math/vec4.h"
#include "scene/light.h"

namespace tallix {

// Which spheres can block the way from a surface point to a light, from the
// way's direction alone. A sphere that blocks it holds a point of the way,
// and seen from the light every point of the way lies in the direction of
// the surface point, so that direction lies in the cone from the light to
// the sphere. One dot product per sphere then rules out nearly every sphere
// the shadow rays of a light pass by.
//
// The cones are widened by margins far beyond any rounding of the shadow
// ray and the exact test; a sphere near a light (or holding it), one without
// a finite bound and one whose cone is too wide to be worth testing are
// always kept. Only scenes of at most 64 spheres are covered.
class LightCones {
public:
    // `fourLanes`: test four spheres at a time (where the processor has
    // four-lane SIMD), or one at a time; the choice changes no result.
    LightCones(const std::vector<Vec4>& centres, const std::vector<double>& radii, const std::vector<Light>& lights,
               bool fourLanes = fourLanesAvailable());

    bool covers() const { return covers_; }

    // Bit k: sphere k may block the shadow ray toward light `light` along
    // the unit vector `toLight` from a point `distance2` (squared) away
    // from it. False when the cones do not hold for the ray (the point too
    // near the light, the direction not of unit length, NaN): the caller
    // then tests every sphere.
    bool candidates(int light, const Vec4& toLight, double distance2, std::uint64_t& found) const;
    // The same for a point on the surface of sphere `from`, as the exact
    // test gives it: only the spheres that can come between that sphere and
    // the light are tested, one at a time. Those are few, and found once
    // per light and sphere.
    bool candidatesFrom(int light, int from, const Vec4& toLight, double distance2, std::uint64_t& found) const {
        return fourLanes_ ? candidatesFromFour(light, from, toLight, distance2, found)
                          : candidatesFromOne(light, from, toLight, distance2, found);
    }

private:
    // candidatesFrom, one cone at a time or four (light_cones_avx.cpp).
    bool candidatesFromOne(int light, int from, const Vec4& toLight, double distance2, std::uint64_t& found) const;
    bool candidatesFromFour(int light, int from, const Vec4& toLight, double distance2, std::uint64_t& found) const;
    struct BlockerList;
    // Whether the cones of `light` hold for the ray: false where it starts
    // too near the light or too far from it, or its direction is not of unit
    // length, and for NaN.
    bool holdFor(int light, const Vec4& toLight, double distance2) const;
    // The spheres that candidatesFrom tests, or null where the cones do not
    // hold for the ray.
    const BlockerList* blockerListFor(int light, int from, const Vec4& toLight, double distance2) const;
    // Directions count as unit within this much of |d|²: the tracer
    // normalises every shadow ray.
    static constexpr double kUnitTolerance = 1e-12;
    // A sphere must keep this much (relative) away from the light for the
    // way's direction to be known well enough, and from a hull it does not
    // block.
    static constexpr double kClearance = 1e-6;

    // The cone tests of `count` entries four at a time (light_cones_avx.cpp):
    // bit k, entry k rules d out.
    static std::uint64_t ruledOutFourAtATime(const double* ax, const double* ay, const double* az,
                                             const double* limit, int count, const Vec4& d);

    struct BlockerList {
        int first = 0, count = 0;
    };
    // Which spheres lie clear of the hull of sphere `from` and a light: the
    // spheres as columns of centres, radii, distances from the origin and
    // sizes; the segment from `from`'s centre along `axis` to the light.
    struct SegmentTest {
        const double *cx = nullptr, *cy = nullptr, *cz = nullptr, *r = nullptr, *fromOriginOf = nullptr,
                     *size = nullptr;
        Vec4 from, axis;
        double length2 = 0.0, reach = 0.0, scale = 0.0;
        bool bounded = false;
        // Bit j: sphere t + j lies clear of the segment (lanes from t on).
        template <class L>
#if defined(__GNUC__)
        __attribute__((always_inline))
#endif
        inline int clearOf(L, int t) const;
    };
    // clearOf four spheres at a time (light_cones_avx.cpp); the columns hold
    // a multiple of four.
    static int clearOfFour(const SegmentTest& test, int t);
    struct LightRow {
        double nearest2;       // points nearer the light than this are not covered
        double farthest2;      // nor points farther from it than this
        std::uint64_t always;  // spheres never ruled out for this light
        std::size_t first;     // this light's row in the cone arrays
    };
    bool covers_ = false;
    bool fourLanes_ = false;
    int count_ = 0;
    std::vector<LightRow> lightRows_;
    // Per light and sphere: the unit axis from the light to the sphere, and
    // the largest cosine between it and a way toward the light that the
    // sphere can still block: -cos of the cone's widened half angle (+inf:
    // always kept, -inf: padding).
    std::vector<double> axisX_, axisY_, axisZ_, cosineLimit_;
    // Per light and sphere S: the spheres that reach into the hull of S and
    // the light, widened for the shadow ray's start, as a list of their
    // cones (padded to a multiple of four that nothing passes).

    std::vector<BlockerList> blockerLists_;
    std::vector<double> blockerAxisX_, blockerAxisY_, blockerAxisZ_, blockerLimit_;  // one lane only
    std::vector<int> blockerSphere_;
    // The same lists for the four-lane tests, four entries to a block (list
    // k's first entry in block first / 4): their cones, and for each set m
    // of them (bit j: entry j) the spheres of that set. One block a step, so
    // that a list's test keeps one pointer, not one an array.
    struct BlockerFour {
        double axisX[4], axisY[4], axisZ[4], limit[4];
        std::uint64_t spheresOf[16];
    };
    std::vector<BlockerFour> blockerFours_;
};

inline bool LightCones::holdFor(int light, const Vec4& d, double distance2) const {
    const LightRow& row = lightRows_[light];
    return distance2 >= row.nearest2 && distance2 <= row.farthest2 && std::fabs(dot(d, d) - 1.0) <= kUnitTolerance;
}

inline const LightCones::BlockerList* LightCones::blockerListFor(int light, int from, const Vec4& d,
                                                                 double distance2) const {
    return holdFor(light, d, distance2) ? &blockerLists_[static_cast<std::size_t>(light) * count_ + from] : nullptr;
}

// The nearest point of the segment, its parameter clamped (NaN stays), the
// gap to it, and the gap the sphere must keep; NaN, infinities and a sphere
// without a positive radius (the exact test meets it as if of radius |r|)
// keep it.
template <class L>
inline int LightCones::SegmentTest::clearOf(L, int t) const {
    const L tx = L::load(&cx[t]) - L::all(from.x), ty = L::load(&cy[t]) - L::all(from.y),
            tz = L::load(&cz[t]) - L::all(from.z);
    L along = L::all(0.0);
    if (length2 > 0.0) {
        const L a = (tx * L::all(axis.x) + ty * L::all(axis.y) + tz * L::all(axis.z)) / L::all(length2);
        along = select(a < L::all(0.0), L::all(0.0), select(L::all(1.0) < a, L::all(1.0), a));
    }
    const L ox = tx - along * L::all(axis.x), oy = ty - along * L::all(axis.y), oz = tz - along * L::all(axis.z);
    const L gap = squareRoot(ox * ox + oy * oy + oz * oz);
    const L radius = L::load(&r[t]);
    const L limit =
        radius + L::all(reach) + L::all(kClearance) * (L::all(scale) + L::load(&fromOriginOf[t]) + L::load(&size[t]));
    return bounded ? bits(radius > L::all(0.0)) & bits(gap > limit) : 0;
}

// The cone test, written once over the lanes: the way's direction d lies
// outside the cone of axis a when their cosine exceeds the limit. NaN rules
// nothing out.
template <class L>
inline typename L::Mask coneRuledOut(L ax, L ay, L az, L limit, L dx, L dy, L dz) {
    return ax * dx + ay * dy + az * dz > limit;
}

}  // namespace tallix
