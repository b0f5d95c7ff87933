#pragma once

#include <iosfwd>
#include <memory>

#include "math/mat4.h"
#include "scene/material.h"
#include "scene/ray.h"

namespace tallix {

// A placed object of a scene with a material of its own, held by value, so
// that a copy (clone) has its own too. `inverse` is always the rigid inverse
// of `matrix`, recomputed when the placement changes, never per ray.
class Shape {
public:
    virtual ~Shape();
    Shape& operator=(const Shape&) = delete;

    // True when the world-space ray meets the shape ahead of its origin;
    // `hit` is then the world-space point where it does.
    virtual bool intersect(const Ray& ray, Vec4& hit) const = 0;
    // Unit outward normal at a point on the surface, never flipped toward a ray.
    virtual Vec4 normalAt(const Vec4& point) const = 0;
    virtual std::ostream& print(std::ostream& out) const = 0;
    // matrix = m·matrix: the placement given last acts last.
    virtual void transform(const Mat4& m);
    virtual Mat4 getMatrix() const { return matrix_; }
    virtual Mat4 getInverse() const { return inverse_; }
    virtual std::unique_ptr<Shape> clone() const = 0;
    const Material* getMaterial() const { return &material_; }

    MaterialProps propsAt(const Vec4& point) const { return material_.propsAt(point); }
    MaterialProps props() const { return material_.props(); }
    void resetTransform();

protected:
    explicit Shape(const MaterialProps& props);
    Shape(const Shape&) = default;

    Mat4 matrix_;
    Mat4 inverse_;

private:
    Material material_;
};

}  // namespace tallix
