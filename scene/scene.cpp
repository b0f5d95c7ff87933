/*
 * Builds scenes and copies them deeply, each shape through its own clone.
 */
#include "scene/scene.h"

namespace tallix {

Scene::Scene(int width, int height) : width_(width), height_(height) {}

Scene::Scene(const Scene& other)
    : width_(other.width_),
      height_(other.height_),
      lights_(other.lights_),
      ambient_(other.ambient_),
      depthLimit_(other.depthLimit_),
      camera_(other.camera_) {
    shapes_.reserve(other.shapes_.size());
    // Cloning in list order keeps the tracer's choice between equally near hits the same.
    for (const auto& shape : other.shapes_) addShape(*shape);
}

void Scene::addShape(const Shape& shape) { shapes_.push_back(shape.clone()); }

}  // namespace tallix
