#pragma once

#include <cmath>

#include "math/vec4.h"
#include "scene/ray.h"
#include "scene/rgb.h"
#include "tracer/trace_log.h"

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

// The exact steps that the plain trace and the engine share, written once;
// each takes its operands in the order the trace computes them.

// The refracted direction, not normalised, of `direction` meeting a surface
// of `normal` (facing the ray) with c = direction · normal against the
// outward normal (its sign kept) and `ratio` the indices' quotient. False,
// and `bent` left alone, where there is none (k <= 0 or NaN).
inline bool refractedDirection(const Vec4& direction, const Vec4& normal, double c, double ratio, Vec4& bent) {
    const double k = 1.0 - (1.0 - c * c) * (ratio * ratio);
    if (!(k > 0.0)) return false;
    const double t = ratio * c - std::sqrt(k);
    bent = direction * ratio + normal * t;
    return true;
}

// Adds a hit's own colour into the accumulator and clamps each component
// from above only; NaN passes both.
inline void addClamped(const Rgb& own, Rgb& colour) {
    for (int i = 0; i < 3; ++i) {
        colour[i] = colour[i] + own[i];
        if (colour[i] > kClamp) colour[i] = kClamp;
        // Cannot happen with the frame's materials. Reported, but the trace
        // carries on: ending the process would end the host with it.
        if (own[i] < 0.0) logNegativeTerm(own[i]);
    }
}

}  // namespace tracing

// What bounds a trace, the same for all its rays: the depth past which a
// ray adds nothing, and the distance (cutOff) from referencePoint beyond
// which a hit adds nothing.
struct TraceLimits {
    int depthLimit = 0;
    Vec4 referencePoint = Vec4::point();
    double cutOff = 0.0;
};

}  // namespace tallix
