#pragma once

#include "math/vec4.h"

namespace tallix {

struct Camera {
    double fieldOfView = 0.0;  // full vertical angle, degrees
    double planeDistance = 0.0;
    Vec4 eye = Vec4::point();
    Vec4 lookAt = Vec4::point();
    Vec4 up = Vec4::direction();

    // What every scene starts with: looking down -z from the origin.
    static Camera standard() { return {60.0, 1.0, Vec4::point(0, 0, 0), Vec4::point(0, 0, -1), Vec4::direction(0, 1, 0)}; }
};

}  // namespace tallix
