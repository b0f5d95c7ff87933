#include "tracer/placed_sphere.h"

#include <cmath>

#include "scene/scene.h"
#include "scene/sphere.h"

namespace tallix {

namespace {

constexpr double kLeastRelativeRadius = 1e-3;

}  // namespace

std::vector<PlacedSphere> placeSpheres(const Scene& scene) {
    std::vector<PlacedSphere> spheres;
    spheres.reserve(scene.shapes().size());
    for (const auto& shape : scene.shapes()) {
        // Sphere is the one kind of shape there is.
        const Sphere& sphere = dynamic_cast<const Sphere&>(*shape);
        const Mat4 matrix = sphere.getMatrix();
        const Vec4 centre = matrix.transformVec(sphere.geometry().centre);
        const MaterialProps props = sphere.propsAt(centre);
        const double radius = sphere.geometry().radius;
        const bool shadowLeavesIt = std::isfinite(radius) &&
                                    radius >= kLeastRelativeRadius * (1.0 + std::sqrt(dot(centre, centre)));
        spheres.push_back({matrix, sphere.getInverse(), sphere.geometry(), centre, props, SpecularBound(props.shininess),
                           shadowLeavesIt});
    }
    return spheres;
}


}  // namespace tallix
