/*
 * Binds the inline sphere functions to one shape's state: the matrix and inverse inherited from
 * the base class, and the radius and centre held here.
 */
#include "scene/sphere.h"

#include <ostream>

namespace tallix {

Sphere::Sphere(const MaterialProps& props, double radius) : Shape(props), geometry_{radius, Vec4::point()} {}

bool Sphere::intersect(const Ray& ray, Vec4& hit) const {
    return intersectPlacedSphere(matrix_, inverse_, geometry_, ray, hit);
}

Vec4 Sphere::normalAt(const Vec4& point) const {
    return placedSphereNormal(matrix_.transformVec(geometry_.centre), point);
}

std::ostream& Sphere::print(std::ostream& out) const {
    out << "sphere " << geometry_.radius << " " << props().name << std::endl;
    out << "matrix" << std::endl;
    out << getMatrix();
    getMaterial()->print(out);
    return out << std::endl;
}

// make_unique could not reach the private copy constructor, so this member calls new itself.
std::unique_ptr<Shape> Sphere::clone() const { return std::unique_ptr<Shape>(new Sphere(*this)); }

}  // namespace tallix
