#pragma once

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
    bool candidatesFrom(int light, int from, const Vec4& toLight, double distance2, std::uint64_t& found) const;

private:
    // The cone tests of four entries at a time (light_cones_avx.cpp): bit
    // k, entry k rules d out. ruledOutOfFour for entries 0 to 3,
    // ruledOutFourAtATime for `count` of them.
    static unsigned ruledOutOfFour(const double* ax, const double* ay, const double* az, const double* limit,
                                   const Vec4& d);
    static std::uint64_t ruledOutFourAtATime(const double* ax, const double* ay, const double* az,
                                             const double* limit, int count, const Vec4& d);

    struct Seen {
        double nearest2;       // points nearer the light than this are not covered
        std::uint64_t always;  // spheres never ruled out for this light
        std::size_t first;     // this light's row in the cone arrays
    };
    bool covers_ = false;
    bool fourLanes_ = false;
    int count_ = 0;
    std::vector<Seen> lights_;
    // Per light and sphere: the unit axis from the light to the sphere, and
    // the largest cosine between it and a way toward the light that the
    // sphere can still block: -cos of the cone's widened half angle (+inf:
    // always kept, -inf: padding).
    std::vector<double> ax_, ay_, az_, limit_;
    // Per light and sphere S: the spheres that reach into the hull of S and
    // the light, widened for the shadow ray's start, as a list of their
    // cones (padded to a multiple of four that nothing passes).
    struct Between {
        int first = 0, count = 0;
    };
    std::vector<Between> between_;
    std::vector<double> bx_, by_, bz_, blimit_;
    std::vector<int> bsphere_;
};

// The cone test, written once over the lanes: the way's direction d lies
// outside the cone of axis a when their cosine exceeds the limit. NaN rules
// nothing out.
template <class L>
inline typename L::Mask coneRuledOut(L ax, L ay, L az, L limit, L dx, L dy, L dz) {
    return ax * dx + ay * dy + az * dz > limit;
}

}  // namespace tallix
