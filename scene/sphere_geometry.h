#pragma once

#include "math/vec4.h"

namespace tallix {

// A sphere in its own object space; its place in the world is its shape's matrix.
struct SphereGeometry {
    double radius = 0.0;
    Vec4 centre = Vec4::point();
};

}  // namespace tallix
