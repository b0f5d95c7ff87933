#pragma once

// The frame's scene, as constants: what the picture is made of.

#include "math/vec4.h"
#include "scene/light.h"
#include "scene/material.h"

namespace tallix::frame {

inline MaterialProps frameMaterial(const char* name, const Rgb& ambient, const Rgb& diffuse, double transparency) {
    return {name, ambient, diffuse, {0.2, 0.2, 0.2}, 300.0, 0.5, 1.0, transparency};
}

// The core is the one transparent material.
inline const MaterialProps kCoreMaterial = frameMaterial("test_mat", {0.5, 0.2, 0.5}, {0.3, 0.3, 0.3}, 1.0);
inline const MaterialProps kGreenMaterial = frameMaterial("test_mat2", {0.2, 0.8, 0.2}, {0.3, 0.3, 0.3}, 0.0);
inline const MaterialProps kRedMaterial = frameMaterial("test_mat3", {0.8, 0.2, 0.2}, {0.5, 0.5, 0.5}, 0.0);
inline const MaterialProps kBlueMaterial = frameMaterial("test_mat3", {0.2, 0.2, 0.8}, {0.3, 0.3, 0.3}, 0.0);

inline const Light kLightA{Vec4::point(5, 3, 10), {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}};
inline const Light kLightB{Vec4::point(-3, 5, 8), {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}};

inline constexpr Rgb kAmbient{0.6, 0.6, 0.6};
inline constexpr int kDepthLimit = 3;

// Orbit angle steps per frame, radians.
inline constexpr double kOrbitStepY = 0.4;
inline constexpr double kOrbitStepX = 0.3;
inline constexpr double kOrbitStepZ = 0.5;

// Core radius = kCoreMinRadius + kCoreGrowth x (mean level / kMaxLevel).
inline constexpr double kCoreMinRadius = 0.3;
inline constexpr double kCoreGrowth = 0.7;
inline constexpr double kOrbiterYRadius = 0.15;
inline constexpr double kOrbiterXRadius = 0.1;
inline constexpr double kOrbiterZRadius = 0.17;
inline constexpr double kBeadRadius = 0.08;

inline constexpr Vec4 kCoreCentre = Vec4::direction(0, 0, -2);
inline constexpr Vec4 kOrbiterYArm = Vec4::direction(1, 0, 0);
inline constexpr Vec4 kOrbiterXArm = Vec4::direction(0, 1, 0);
inline constexpr Vec4 kOrbiterZArm = Vec4::direction(-1, 0, 0);
inline constexpr Vec4 kBeadBase[2] = {Vec4::direction(-2, -1, -2), Vec4::direction(2, -1, -2)};
inline constexpr Vec4 kBeadStep = Vec4::direction(0, 0.18, 0);

// Channel levels: the sum of neighbouring differences over kLevelDivisor
// (half the samples), limited to kMaxLevel; a bead per kLevelsPerBead.
inline constexpr int kSamplesPerChannel = 576;
inline constexpr int kLevelDivisor = 288;
inline constexpr int kMaxLevel = 127;
inline constexpr int kLevelsPerBead = 12;

inline constexpr double kDegreesToRadians = 0.017453292519943295;

}  // namespace tallix::frame
