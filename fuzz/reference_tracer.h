#pragma once

#include <iosfwd>

#include "math/vec4.h"
#include "scene/ray.h"
#include "scene/rgb.h"

namespace tallix {
class Scene;
}

namespace tallix::fuzz {

// The ray caster written the plain way: every shape of the scene tested in
// order through Shape's virtual interface, no bound in front, no flattened
// copy. Scene::trace and renderImage must agree with it to the last bit, and
// write the same debug lines to `log` (nowhere when null).
void referenceTrace(const Scene& scene, const Ray& ray, double mediumIndex, Rgb& colour, int depth, int depthLimit,
                    const Vec4& referencePoint, double cutOff, std::ostream* log);

}  // namespace tallix::fuzz
