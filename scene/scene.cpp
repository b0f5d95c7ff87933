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
    for (const auto& shape : other.shapes_) addShape(*shape);
}

void Scene::addShape(const Shape& shape) {
    // The material is cloned first: a shape clone shares the original's
    // material until it adopts its own, and must not be destroyed before.
    std::unique_ptr<Material> material = shape.getMaterial()->clone();
    std::unique_ptr<Shape> copy = shape.clone();
    copy->adoptMaterial(std::move(material));
    shapes_.push_back(std::move(copy));
}

}  // namespace tallix
