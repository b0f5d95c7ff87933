#pragma once

#include "scene/shape.h"
#include "scene/sphere_geometry.h"

namespace tallix {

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
