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

// Inline: it runs for every shape on every ray.
inline bool Ray::intersectSphere(const SphereGeometry& sphere, Vec4& hit) const {
    const double r2 = sphere.radius * sphere.radius;
    const Vec4 toCentre = sphere.centre - origin;
    const double l2 = dot(toCentre, toCentre);
    const bool inside = l2 < r2;
    // One tolerance, scaled by the radius, bounds both a length (tca) and a
    // squared length (disc); grazing rays count as misses.
    const double eps = sphere.radius * 1e-7;
    const double tca = dot(toCentre, direction);
    // The tests are written so that a ray with NaN in it misses: taken the
    // other way round, it would meet every sphere, and every light of each
    // such hit would cast another, so that the work grew as lights^depth.
    if (!inside && !(tca >= eps)) return false;
    const double disc = tca * tca + (r2 - l2);
    if (!(disc >= eps)) return false;
    const double t = inside ? tca + std::sqrt(disc) : tca - std::sqrt(disc);
    hit = Vec4::point(origin.x + t * direction.x, origin.y + t * direction.y, origin.z + t * direction.z);
    return true;
}

}  // namespace tallix
