#pragma once

#include <cstdint>
#include <vector>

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
    static bool fourLanesAvailable();

    bool covers() const { return covers_; }

    // Bit k: sphere k may block the shadow ray toward light `light` along
    // the unit vector `toLight` from a point `distance2` (squared) away
    // from it. False when the cones do not hold for the ray (the point too
    // near the light, the direction not of unit length, NaN): the caller
    // then tests every sphere.
    bool candidates(int light, const Vec4& toLight, double distance2, std::uint64_t& found) const;

private:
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
};

}  // namespace tallix
