#pragma once

#include <cmath>

#include "math/vec4.h"
#include "scene/sphere_geometry.h"

namespace tallix {

struct Ray {
    Vec4 origin = Vec4::point();
    Vec4 direction = Vec4::direction();

    // The geometric sphere test, in the sphere's object space, for a ray of
    // unit direction. Gives the entry point from outside, the exit point from
    // inside; `hit` is left alone on a miss.
    bool intersectSphere(const SphereGeometry& sphere, Vec4& hit) const;
};

// The sphere test over lanes, written once: Ray::intersectSphere is its
// one-lane instance, the fast engine's searches its four-lane ones. First
// what does not depend on the direction, from the origin (o) and the
// sphere's centre (c) and radius...
template <class L>
struct SphereFromOrigin {
    L r2, tx, ty, tz, l2;
    typename L::Mask inside;
    // One tolerance, scaled by the radius, bounds both a length (tca) and a
    // squared length (disc); grazing rays count as misses.
    L eps;
};
template <class L>
inline SphereFromOrigin<L> sphereFromOrigin(L radius, L cx, L cy, L cz, L ox, L oy, L oz) {
    SphereFromOrigin<L> s;
    s.r2 = radius * radius;
    s.tx = cx - ox, s.ty = cy - oy, s.tz = cz - oz;
    s.l2 = s.tx * s.tx + s.ty * s.ty + s.tz * s.tz;
    s.inside = s.l2 < s.r2;
    s.eps = radius * L::all(1e-7);
    return s;
}
// ...then along the unit direction (d): the lanes that meet the sphere, and
// in them the hit (p), left alone in the others.
template <class L>
inline typename L::Mask sphereAlong(const SphereFromOrigin<L>& s, L ox, L oy, L oz, L dx, L dy, L dz, L& px, L& py,
                                    L& pz) {
    const L tca = s.tx * dx + s.ty * dy + s.tz * dz;
    // The tests are written so that a ray with NaN in it misses: taken the
    // other way round, it would meet every sphere, and every light of each
    // such hit would cast another, so that the work grew as lights^depth.
    typename L::Mask met = s.inside | (tca >= s.eps);
    if (none(met)) return met;
    const L disc = tca * tca + (s.r2 - s.l2);
    met = met & (disc >= s.eps);
    if (none(met)) return met;
    const L root = squareRoot(disc);
    const L t = select(s.inside, tca + root, tca - root);
    px = ox + t * dx, py = oy + t * dy, pz = oz + t * dz;
    return met;
}

// Inline: it runs for every shape on every ray.
inline bool Ray::intersectSphere(const SphereGeometry& sphere, Vec4& hit) const {
    const Lane1 ox{origin.x}, oy{origin.y}, oz{origin.z};
    const auto s = sphereFromOrigin(Lane1{sphere.radius}, Lane1{sphere.centre.x}, Lane1{sphere.centre.y},
                                    Lane1{sphere.centre.z}, ox, oy, oz);
    Lane1 px, py, pz;
    if (!sphereAlong(s, ox, oy, oz, Lane1{direction.x}, Lane1{direction.y}, Lane1{direction.z}, px, py, pz))
        return false;
    hit = Vec4::point(px.v, py.v, pz.v);
    return true;
}

}  // namespace tallix
