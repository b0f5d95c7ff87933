/*
 * Flattens the scene's shapes into records that hold their own copies of matrices, geometry and
 * material, so later changes to the scene do not reach them. Record i belongs to shape i.
 */
#include "tracer/placed_sphere.h"

#include <cmath>

#include "scene/scene.h"
#include "scene/sphere.h"

namespace tallix {

namespace {

// Measured against 1 + the centre's distance from the origin: a centre 9 away needs a radius of at
// least 0.01.
constexpr double kLeastRelativeRadius = 1e-3;

// The identity but for a finite translation (elements 12 to 14).
bool onlyTranslates(const Mat4& m) {
    // Multiples of 5 are the diagonal; the comparison is exact, so a NaN or a tiny rotation fails.
    for (int i = 0; i < 16; ++i) {
        if (i >= 12 && i < 15) {
            if (!std::isfinite(m[i])) return false;
        } else if (m[i] != (i % 5 == 0 ? 1.0 : 0.0)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<PlacedSphere> placeSpheres(const Scene& scene) {
    std::vector<PlacedSphere> spheres;
    spheres.reserve(scene.shapes().size());
    // A bound costs some twenty powers; spheres of one material share one.
    const auto boundFor = [&spheres](double shininess) {
        // A NaN shininess equals nothing, so it gets a new bound each time.
        for (const PlacedSphere& s : spheres)
            if (s.props.shininess == shininess) return s.specularBound;
        return SpecularBound(shininess);
    };
    for (const auto& shape : scene.shapes()) {
        // Sphere is the one kind of shape there is.
        const Sphere& sphere = dynamic_cast<const Sphere&>(*shape);
        const Mat4 matrix = sphere.getMatrix();
        const Vec4 centre = matrix.transformVec(sphere.geometry().centre);
        const MaterialProps props = sphere.propsAt(centre);
        const double radius = sphere.geometry().radius;
        // Without the finiteness check, an infinite radius would pass.
        const bool shadowLeavesIt = std::isfinite(radius) &&
                                    radius >= kLeastRelativeRadius * (1.0 + std::sqrt(dot(centre, centre)));
        const SpecularBound bound = boundFor(props.shininess);
        const Mat4 inverse = sphere.getInverse();
        // Both matrices must pass, as ExactTest adds the inverse's translation going in and the
        // matrix's coming out.
        spheres.push_back({matrix, inverse, sphere.geometry(), centre, props, bound, shadowLeavesIt,
                           onlyTranslates(matrix) && onlyTranslates(inverse)});
    }
    return spheres;
}


}  // namespace tallix
