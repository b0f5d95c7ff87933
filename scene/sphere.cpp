#include "scene/sphere.h"

#include <ostream>

namespace tallix {

Sphere::Sphere(const MaterialProps& props, double radius) : Shape(props), geometry_{radius, Vec4::point()} {}

bool Sphere::intersect(const Ray& ray, Vec4& hit) const {
    // Into object space, where the direction is made of unit length again.
    const Ray local{inverse_.transformVec(ray.origin), unitByReciprocal(inverse_.transformVec(ray.direction))};
    Vec4 p;
    if (!local.intersectSphere(geometry_, p)) return false;
    hit = matrix_.transformVec(p);
    return true;
}

Vec4 Sphere::normalAt(const Vec4& point) const {
    const Vec4 centre = matrix_.transformVec(geometry_.centre);
    return unitByReciprocal(point - centre);
}

std::ostream& Sphere::print(std::ostream& out) const {
    out << "sphere " << geometry_.radius << " " << props().name << std::endl;
    out << "matrix" << std::endl;
    out << getMatrix();
    getMaterial()->print(out);
    return out << std::endl;
}

std::unique_ptr<Shape> Sphere::clone() const { return std::unique_ptr<Shape>(new Sphere(*this)); }

}  // namespace tallix
