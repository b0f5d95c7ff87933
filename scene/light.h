#pragma once

#include "math/vec4.h"
#include "scene/rgb.h"

namespace tallix {

// A point light: no attenuation, no direction. `ambient` is carried along but
// read by nothing; the ambient term is the scene's.
struct Light {
    Vec4 position = Vec4::point();
    Rgb ambient{};
    Rgb diffuse{};
    Rgb specular{};
};

}  // namespace tallix
