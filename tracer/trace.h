#pragma once

#include "math/vec4.h"
#include "scene/ray.h"
#include "scene/rgb.h"

namespace tallix {

// The recursive trace, as the algorithm reads, is Scene::trace (declared in
// scene/scene.h, defined in trace.cpp): every shape tested in order through
// Shape's virtual interface, no bound in front, no flattened copy. It is the
// reference: FlatScene, the fast engine behind the same signature, must give
// its colours and debug lines to the last bit, and the tests, fuzzers and
// benchmarks compare the two.
//
// The constants of a trace, shared by both.
namespace tracing {

constexpr double kStartOffset = 0.0001;  // moves every new ray's start off the surface
constexpr double kLightWeight = 0.5;
constexpr double kMirrorFactor = 0.5;
constexpr double kClamp = 1.0;
constexpr double kOutsideIndex = 1.0;
// The cut-off distance from the reference point that renderImage traces with.
constexpr double kImageCutOff = 100.0;

// Refracted rays do not count toward the depth; this bounds a chain of them
// through stacked transparent shapes (a mirror ray starts a chain of its own,
// bounded by the depth). The frame's scenes need two per chain.
constexpr int kMaxRefractions = 64;

}  // namespace tracing

}  // namespace tallix
