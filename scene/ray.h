#pragma once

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

}  // namespace tallix
