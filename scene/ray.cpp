#include "scene/ray.h"

#include <cmath>

namespace tallix {

bool Ray::intersectSphere(const SphereGeometry& sphere, Vec4& hit) const {
    const double r2 = sphere.radius * sphere.radius;
    const Vec4 toCentre = sphere.centre - origin;
    const double l2 = dot(toCentre, toCentre);
    const bool inside = l2 < r2;
    // One tolerance, scaled by the radius, bounds both a length (tca) and a
    // squared length (disc); grazing rays count as misses.
    const double eps = sphere.radius * 1e-7;
    const double tca = dot(toCentre, direction);
    if (!inside && tca < eps) return false;
    const double disc = tca * tca + (r2 - l2);
    if (disc < eps) return false;
    const double t = inside ? tca + std::sqrt(disc) : tca - std::sqrt(disc);
    hit = Vec4::point(origin.x + t * direction.x, origin.y + t * direction.y, origin.z + t * direction.z);
    return true;
}

}  // namespace tallix
