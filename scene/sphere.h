#pragma once

#include "scene/shape.h"
#include "scene/sphere_geometry.h"

namespace tallix {

// The exact test of a sphere placed by `matrix` (with `inverse` its rigid
// inverse): the ray is moved into object space, its direction made of unit
// length there, and the hit moved back out.
inline bool intersectPlacedSphere(const Mat4& matrix, const Mat4& inverse, const SphereGeometry& geometry,
                                  const Ray& ray, Vec4& hit) {
    const Ray local{inverse.transformVec(ray.origin), unitByReciprocal(inverse.transformVec(ray.direction))};
    Vec4 p;
    if (!local.intersectSphere(geometry, p)) return false;
    hit = matrix.transformVec(p);
    return true;
}

// The unit direction from the placed centre toward `point`.
inline Vec4 placedSphereNormal(const Vec4& worldCentre, const Vec4& point) { return unitByReciprocal(point - worldCentre); }

// A sphere about the origin of its object space, placed by its matrix.
class Sphere : public Shape {
public:
    Sphere(const MaterialProps& props, double radius);

    bool intersect(const Ray& ray, Vec4& hit) const override;
    Vec4 normalAt(const Vec4& point) const override;
    std::ostream& print(std::ostream& out) const override;
    std::unique_ptr<Shape> clone() const override;

    const SphereGeometry& geometry() const { return geometry_; }

private:
    Sphere(const Sphere&) = default;

    SphereGeometry geometry_;
};

}  // namespace tallix
