#pragma once

#include <cstdint>
#include <vector>

#include "math/mat4.h"
#include "scene/light.h"
#include "scene/material.h"
#include "scene/ray.h"
#include "scene/rgb.h"
#include "scene/sphere_geometry.h"

namespace tallix {

class Scene;

// A scene's spheres laid out for tracing, once per rendering: placements,
// world centres and material properties in plain arrays, in the scene's
// order, so that the per-ray path makes no virtual call, allocation or copy.
//
// Every ray first meets a conservative bound (the ray's line against the
// world-space sphere, with a wide margin for rounding); only spheres that it
// cannot rule out get the exact object-space test, which is the same code as
// Sphere::intersect. The pictures are therefore the same to the last bit.
class FlatScene {
public:
    explicit FlatScene(const Scene& scene);

    void trace(const Ray& ray, double mediumIndex, Rgb& colour, int depth, int depthLimit,
               const Vec4& referencePoint, double cutOff) const;

private:
    struct Placed {
        Mat4 matrix;
        Mat4 inverse;
        SphereGeometry geometry;
        Vec4 worldCentre;  // as normalAt computes it
        const Material* material;
        MaterialProps props;  // what propsAt gives: this material ignores the point
    };

    // Bound data, one entry per sphere, structure of arrays.
    struct Bounds {
        std::vector<double> cx, cy, cz;
        std::vector<double> r2;      // +inf: never ruled out
        std::vector<double> margin;  // the sphere's share of the rounding margin
    };

    struct RayBound {
        const Vec4& o;
        const Vec4& d;
        double d2;
        double margin;  // the ray's share of the rounding margin
    };

    std::uint32_t candidateMask(const RayBound& ray, int begin, int count) const;
    // Calls visit(index) for each sphere, in scene order, that the ray's
    // bound cannot rule out, until visit returns true.
    template <class Visit>
    void forEachCandidate(const Ray& ray, Visit visit) const;

    void traceRay(const Ray& ray, double mediumIndex, Rgb& colour, int depth, int depthLimit,
                  const Vec4& referencePoint, double cutOff, int refractions) const;
    bool exactHit(int index, const Ray& ray, Vec4& hit) const;

    std::vector<Placed> spheres_;
    Bounds bounds_;
    std::vector<Light> lights_;
    Rgb ambient_;
};

}  // namespace tallix
