#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "math/mat4.h"
#include "math/vec4.h"
#include "scene/material.h"
#include "scene/ray.h"
#include "scene/specular_bound.h"
#include "scene/sphere.h"
#include "scene/sphere_geometry.h"

namespace tallix {

class Scene;

// A sphere of the scene as the fast engine reads it: its placement, world
// centre and material properties worked out once per rendering, so that the
// per-ray path makes no virtual call.
struct PlacedSphere {
    Mat4 matrix;
    Mat4 inverse;
    SphereGeometry geometry;
    Vec4 worldCentre;             // as normalAt computes it
    MaterialProps props;          // what propsAt gives: this material ignores the point
    SpecularBound specularBound;  // for props.shininess
    bool shadowLeavesIt;          // large enough for a shadow ray to be sure to leave it
    // Only moved: matrix and inverse are the identity but for a finite
    // translation (the core and the beads). A direction with no zero
    // component then comes into object space with every bit unchanged.
    bool movedOnly;
};

// The scene's spheres, in its order.
std::vector<PlacedSphere> placeSpheres(const Scene& scene);

// Whether no component of (x, y, z) is zero, infinite or NaN: their squares'
// product says so (one that underflows or overflows just counts as zero or
// infinite).
inline bool nonZeroAndFinite(double x, double y, double z) {
    const double product = x * x * (y * y) * (z * z);
    return product > 0.0 && product < HUGE_VAL;
}

// intersectPlacedSphere of one ray and sphere after sphere, to the bit. Into
// the object space of a sphere that is only moved (rows (1 0 0 t),
// (0 1 0 t'), (0 0 1 t'')), a point (w one) none of whose components is
// zero, infinite or NaN just has the translation added: 1·x + 0·y + 0·z + t·1
// is x + t to the bit (a zero x could change its sign, 0·y is NaN for an
// infinite y). So a direction (w zero) keeps its bits, and its unit is the
// same for every such sphere, made once; and a hit comes back out as the
// origin goes in.
class ExactTest {
public:
    explicit ExactTest(const Ray& ray) : ray_(ray) {}

    bool hit(const PlacedSphere& s, Vec4& q) {
        if (!s.movedOnly || !moves()) return intersectPlacedSphere(s.matrix, s.inverse, s.geometry, ray_, q);
        const Vec4& o = ray_.origin;
        const Ray local{Vec4::point(o.x + s.inverse[12], o.y + s.inverse[13], o.z + s.inverse[14]), unit_};
        Vec4 p;
        if (!local.intersectSphere(s.geometry, p)) return false;
        q = nonZeroAndFinite(p.x, p.y, p.z) ? Vec4::point(p.x + s.matrix[12], p.y + s.matrix[13], p.z + s.matrix[14])
                                            : s.matrix.transformVec(p);
        return true;
    }

private:
    // Whether the ray comes into a moved sphere's space so; its unit
    // direction there, once asked.
    bool moves() {
        if (moves_ < 0) {
            const Vec4 &o = ray_.origin, &d = ray_.direction;
            moves_ = o.w == 1.0 && d.w == 0.0 && nonZeroAndFinite(o.x, o.y, o.z) && nonZeroAndFinite(d.x, d.y, d.z);
            if (moves_) unit_ = unitByReciprocal(d);
        }
        return moves_ != 0;
    }

    const Ray& ray_;
    int moves_ = -1;
    Vec4 unit_;
};

// A sphere that surely blocks every shadow ray from well inside it to a
// light well outside it: its exact test from such a start meets it (the
// start is inside, the square under the root far above its tolerance) where
// the ray leaves it, and that is nearer than the light by far more than the
// rounding of the distances. Only for a moved sphere large beside its
// distance from the origin (shadowLeavesIt), so that the squared distances
// below are exact to far within their margins, and for a light at most a
// million radii from its centre.
struct ShadowHold {
    // The square of 0.99 r: a start nearer the centre is well inside.
    double within2 = -1.0;
    // Bit k: light k (of the first 32) lies between 1.01 r and 1e6 r of the
    // centre.
    std::uint32_t lightsBeyond = 0;
};

inline ShadowHold shadowHoldOf(const PlacedSphere& s) {
    ShadowHold hold;
    const double r = s.geometry.radius;
    if (s.movedOnly && s.shadowLeavesIt && r > 0.0) hold.within2 = (0.99 * r) * (0.99 * r);
    return hold;
}

// Whether a light lies where ShadowHold's bit asks (within2 set).
inline bool lightBeyond(const PlacedSphere& s, const Vec4& light) {
    const double r = s.geometry.radius;
    const Vec4 off = light - s.worldCentre;
    const double d2 = dot(off, off);
    return d2 > (1.01 * r) * (1.01 * r) && d2 < (1e6 * r) * (1e6 * r);
}

// Whether a shadow ray from `start` toward light k surely meets the sphere
// nearer than the light (NaN anywhere: no).
inline bool holdsShadow(const ShadowHold& hold, const Vec4& centre, const Vec4& start, std::size_t k) {
    const Vec4 off = start - centre;
    return k < 32 && ((hold.lightsBeyond >> k) & 1) != 0 && dot(off, off) < hold.within2;
}

// A shadow ray starts 1e-4 of the light's distance off its sphere. Once the
// cosine between the way to the light and the normal is above this, and the
// sphere is not tiny beside its distance from the origin (shadowLeavesIt),
// the start lies outside the sphere and the way leads away from it by far
// more than the exact test's rounding, so that test misses the sphere.
constexpr double kClearlyInFront = 0.01;

}  // namespace tallix
