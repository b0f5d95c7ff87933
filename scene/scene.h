#pragma once

#include <memory>
#include <vector>

#include "scene/camera.h"
#include "scene/light.h"
#include "scene/ray.h"
#include "scene/rgb.h"
#include "scene/shape.h"

namespace tallix {

// The lights, shapes, ambient light and camera of one picture. The scene owns
// every shape in its list, each a clone it made itself, and through it that
// shape's material. The order of `shapes` matters: of two equally near hits
// the tracer keeps the earlier one.
class Scene {
public:
    Scene(int width, int height);
    Scene(const Scene& other);  // deep: shapes and materials are cloned
    Scene& operator=(const Scene&) = delete;

    void setAmbient(const Rgb& ambient) { ambient_ = ambient; }
    void setDepthLimit(int depthLimit) { depthLimit_ = depthLimit; }
    void addLight(const Light& light) { lights_.push_back(light); }
    // Appends a deep copy; the argument stays the caller's, unchanged.
    void addShape(const Shape& shape);
    Camera getCamera() const { return camera_; }

    // Casts one ray and adds what it sees into `colour`, clamping each
    // component at 1.0. Defined with the tracer (tracer/trace.cpp), the
    // plain recursive form that the fast engine is held against.
    void trace(const Ray& ray, double mediumIndex, Rgb& colour, int depth, int depthLimit, const Vec4& referencePoint,
               double cutOff) const;

    int width() const { return width_; }
    int height() const { return height_; }
    const Rgb& ambient() const { return ambient_; }
    int depthLimit() const { return depthLimit_; }
    const std::vector<Light>& lights() const { return lights_; }
    const std::vector<std::unique_ptr<Shape>>& shapes() const { return shapes_; }

private:
    int width_;
    int height_;
    std::vector<Light> lights_;
    std::vector<std::unique_ptr<Shape>> shapes_;
    Rgb ambient_{0.5, 0.5, 0.5};
    int depthLimit_ = 2;
    Camera camera_ = Camera::standard();
};

}  // namespace tallix
