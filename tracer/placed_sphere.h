#pragma once

#include <vector>

#include "math/mat4.h"
#include "math/vec4.h"
#include "scene/material.h"
#include "scene/specular_bound.h"
#include "scene/sphere_geometry.h"

namespace tallix {

class Scene;

// A sphere of the scene as the fast engine reads it: its placement, world
// centre and material properties worked out once per rendering, so that the
// per-ray path makes no virtual call.
struct PlacedSphere {
    Mat4 matrix;
    Mat4 inverse;
    SphereGeometry geometry;
    Vec4 worldCentre;             // as normalAt computes it
    MaterialProps props;          // what propsAt gives: this material ignores the point
    SpecularBound specularBound;  // for props.shininess
    bool shadowLeavesIt;          // large enough for a shadow ray to be sure to leave it
    // Only moved: matrix and inverse are the identity but for a finite
    // translation (the core and the beads). A direction with no zero
    // component then comes into object space with every bit unchanged.
    bool movedOnly;
};

// The scene's spheres, in its order.
std::vector<PlacedSphere> placeSpheres(const Scene& scene);

// A shadow ray starts 1e-4 of the light's distance off its sphere. Once the
// cosine between the way to the light and the normal is above this, and the
// sphere is not tiny beside its distance from the origin (shadowLeavesIt),
// the start lies outside the sphere and the way leads away from it by far
// more than the exact test's rounding, so that test misses the sphere.
constexpr double kClearlyInFront = 0.01;

}  // namespace tallix
