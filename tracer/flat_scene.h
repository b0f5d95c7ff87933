#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "math/mat4.h"
#include "scene/light.h"
#include "scene/material.h"
#include "scene/ray.h"
#include "scene/rgb.h"
#include "scene/specular_bound.h"
#include "scene/sphere_geometry.h"
#include "tracer/bound_tree.h"
#include "tracer/cut_off.h"
#include "tracer/light_cones.h"
#include "tracer/near_sets.h"
#include "tracer/placed_sphere.h"
#include "tracer/ray_bundle.h"
#include "tracer/trace.h"

namespace tallix {

class ImagePlane;
class Scene;

// Whether two values are the same to the bit. In wasm a 64-bit word at a
// time: there std::memcmp of more than 8 bytes is a call to the library's,
// which goes byte by byte; compilers for x86 inline it.
template <class T>
bool sameBits(const T& a, const T& b) {
#if defined(__wasm__)
    static_assert(sizeof(T) % sizeof(std::uint64_t) == 0, "whole words");
    std::uint64_t x[sizeof(T) / sizeof(std::uint64_t)], y[sizeof x / sizeof x[0]], differ = 0;
    std::memcpy(x, &a, sizeof x), std::memcpy(y, &b, sizeof y);
    for (std::size_t k = 0; k < sizeof x / sizeof x[0]; ++k) differ |= x[k] ^ y[k];
    return differ == 0;
#else
    return std::memcmp(&a, &b, sizeof a) == 0;
#endif
}

// The fast engine behind Scene::trace (tracer/trace.h, the plain form that
// it must equal to the last bit): a scene's spheres laid out for tracing,
// once per rendering: placements, world centres and material properties in
// plain arrays, in the scene's order, so that the per-ray path makes no
// virtual call, allocation or copy.
//
// The trace asks two queries, as pbrt's integrators ask Intersect and
// IntersectP: the closest hit (firstHit) and the first blocker in scene order
// (blockerOf). Every ray first meets a conservative bound (BoundTree, light
// cones, primary tiles, near sets); only spheres it cannot rule out get the
// exact object-space test, which is the same code as Sphere::intersect.
class FlatScene {
public:
    // Every ray it traces has the one set of limits.
    FlatScene(const Scene& scene, const TraceLimits& limits);

    // What Scene::trace gives with these limits; unless null, for a ray
    // whose first hit can only be among the spheres of `firstHitAmong` (bit
    // k: sphere k; the scene has at most 64 spheres).
    void trace(const Ray& ray, double mediumIndex, Rgb& colour, int depth,
               const std::uint64_t* firstHitAmong = nullptr) const;

    // Where a ray first meets the scene: the sphere (-1: none) and the point.
    struct FirstHit {
        int sphere = -1;
        Vec4 point;
    };
    // The first hits of up to eight rays from one origin, whose first hits
    // can only be among the spheres of `among` (bit k: sphere k), side by
    // side in SIMD lanes, four to a set. Each lane makes the exact test's
    // operations in their order, so each hit is what trace would find. False,
    // and nothing found, where the processor has no four-lane SIMD.
    bool firstHits(const Vec4& origin, const Vec4* directions, int count, std::uint64_t among, FirstHit* hits) const;
    // firstHits of the primary rays from `origin` through `count` (1 to 8)
    // neighbouring columns of a row from `column` on, whose directions it
    // makes in the same lanes (ImagePlane::directions' bits) and writes out.
    bool primaryHits(const ImagePlane& plane, const Vec4& origin, const Vec4& rowOffset, int column, int count,
                     std::uint64_t among, Vec4* directions, FirstHit* hits) const;
    // trace, for a ray whose first hit is known.
    void traceFrom(const Ray& ray, double mediumIndex, Rgb& colour, int depth, const FirstHit& first) const;
    // traceFrom for a group of up to kGroup rays from one origin outside
    // every material (neighbouring primary rays), one after the other: the
    // same colours and debug lines. The group's hits are worked on together
    // before any ray of theirs is traced, and the rays that leave them are
    // searched side by side. Rays whose first hit is none (sphere -1) are
    // skipped.
    static constexpr int kGroup = 16;
    void traceGroup(const Vec4& origin, const Vec4* directions, int count, Rgb* colours, int depth,
                    const FirstHit* first) const;

    // The spheres' world centres and radii, in scene order.
    const std::vector<Vec4>& centres() const { return centres_; }
    const std::vector<double>& radii() const { return radii_; }


private:
    // Calls visit(index) for each sphere, in scene order, that the ray's
    // bound cannot rule out, until visit returns true.
    template <class Visit>
    void forEachCandidate(const Ray& ray, Visit visit, const std::uint64_t* among = nullptr) const;

    // traceRay's steps, for one hit.
    struct Shading;
    // What one light gives a hit, before its mirror ray is traced.
    struct LightWork {
        // The mirror ray (its start a point, its direction unit).
        Ray secondary;
        // The light's diffuse term, then its specular term added.
        Rgb lit;
        // The cosines of the way to the light and of the mirror ray with the
        // normal and the way to the viewer, the way to the light · the normal,
        // and its length squared: four doubles in a row, as the four-hit form
        // stores them (lit and the first as a row too; faces and blocked in
        // the next double's bytes).
        double diffuseCosine, specularCosine, facing, lightDistance2;
        bool faces;
        bool blocked;
        Vec4 shadowStart, blocker;  // for the debug line
    };
    struct SphereLight;
    // Per light, the lanes (bit k: lane k) of four hits that face it, that
    // it lies clearly in front of (a diffuse cosine above kClearlyInFront),
    // and whose specular term the bound's quick step finds negligible.
    struct FourLit {
        int faces, clear, negligible;
    };
    // The light work of four hits toward the first `lights` lights (one or
    // two: at `first`, `second`), side by side in SIMD lanes, a hit in each
    // (hits[lane]: its point, the unit way to the viewer and the normal, in
    // a row): each light's mirror ray and cosines in its LightWork
    // (secondary and the row from diffuseCosine to lightDistance2), the bits
    // of the one-hit form (lightVectors), into work[lane][light]. Only where
    // the processor has four-lane SIMD. For hits on one sphere, `pair` (its
    // SphereLight of the first light, the second's after it; else null),
    // also their diffuse terms (lit), faces, blocked false (lightsOfFour
    // tests the lights that may be blocked), and the lanes' bits, into
    // litBits[light].
    static void fourLightVectors(const Vec4& first, const Vec4& second, int lights, const Vec4* const* hits,
                                 LightWork* const* work, const SphereLight* pair, FourLit* litBits);
    // Its steps from the four hits' vectors in lanes, at(0..9): the points'
    // x, y and z, then the ways to the viewer's, then the normals'
    // (tracer/four_lights.h).
    template <class At>
    static void fourLights(const Vec4& first, const Vec4& second, int lights, At at, LightWork* const* work,
                           const SphereLight* pair, FourLit* litBits);
    // With `ways`, each light's way t and its unit u as lightLanes makes
    // them, as its lanes hold them: tx of both lights, ty of both, ..., uz.
    void lightVectors(std::size_t first, std::size_t count, Shading& s, double* ways = nullptr) const;
    // beginHit's arithmetic for four primary rays from `origin` (directions
    // d[0..4)) whose first hits met[0..4) lie on one sphere (its world
    // centre; `ratio` 1 over its refractive index; `transparent`, and its
    // near set's within2), side by side in SIMD lanes, the sphere's data in
    // every lane: each lane makes beginHit's operations in their order. Into
    // the four hits' rows (lane k's at `rows` + k·stride bytes: the point,
    // the unit way to the viewer and the normal, three Vec4s in a row; the
    // refracted ray, where transparent, `refracted` bytes after the point),
    // and the lanes' bits into `out` (beyond: past `cutOff` from `reference`).
    // Into `reached`, the greatest of `reach2` and the points' squared
    // distances from `from`, taken in order as traceGroup takes them. Where
    // all four are outside and within the cut-off, and `ahead` has lights,
    // also their fourLightVectors (their LightWork `ahead.work` bytes on from
    // each point, the bits into ahead.bits).
    struct FourStarts {
        int inside, beyond, refracts, enters, leaves;
    };
    struct FourLightsAhead {
        const Vec4* first;
        const Vec4* second;
        int lights;
        const SphereLight* pair;
        std::size_t work;
        FourLit* bits;
    };
    static void fourHitStarts(const Vec4& origin, const Vec4* d, const FirstHit* met, const Vec4& centre,
                              const Vec4& reference, const CutOff& cutOff, double ratio, bool transparent,
                              double within2, Vec4* rows, std::size_t stride, std::size_t refracted,
                              const Vec4& from, double reach2, double& reached, const FourLightsAhead& ahead,
                              FourStarts& out);
    // The same for four rays of their own (rays[lane]) from within or
    // without the sphere, their hits' points[lane], the rows at rows[lane];
    // also `leaves`, the lanes whose refracted ray leaves the sphere from
    // within, clearly in front of the surface (traceGroup's test).
    static void fourInnerStarts(const Ray* const* rays, const Vec4* const* points, const Vec4& centre,
                                const Vec4& reference, const CutOff& cutOff, double ratio, bool transparent,
                                double within2, Vec4* const* rows, std::size_t refracted, FourStarts& out);
    // True where all four are lit (outside, within the cut-off, and
    // lights); then reach2 has become fourHitStarts' `reached`. The lanes'
    // bits into `lanes`.
    template <class Room>
    bool beginFourHits(const Vec4& origin, const Vec4* directions, const FirstHit* met, Room* room, bool* shaded,
                       const Vec4& from, double& reach2, FourLightsAhead& ahead, FourStarts& lanes) const;
    // beginHit for four inner hits on one sphere from one medium, side by
    // side (false, and nothing done, where they are not); the lanes whose
    // refracted rays go on out of the sphere into `out`, and the spheres
    // each of those may meet into `mayMeet`.
    bool beginFourInnerHits(Shading* const* outer, Shading* const* inner, int& out,
                            std::uint64_t (&mayMeet)[4]) const;
    template <class At>
    void endFourStarts(At at, int hitIndex, const FourStarts& lanes, bool* shaded) const;
    // False when the hit lies beyond the cut-off.
    bool beginHit(const Ray& ray, double mediumIndex, int refractions, const FirstHit& met, Shading& s) const;
    // What the hits of a group leave for later: their specular terms, to
    // share the powers' work, and the rays that leave them, to be searched
    // side by side.
    struct GroupWork;
    // What the lights from `first` on (a group of them) give the hit; with
    // `known`, their vectors as worked out already (fourLightVectors); with
    // `group`, the specular terms and mirror rays are left there.
    // `within`: the sphere the hit was met within (its ray refracted into
    // it), or -1.
    void lightGroup(std::size_t first, Shading& s, bool known = false, GroupWork* group = nullptr,
                    int within = -1) const;
    // lightGroup for the lights of a group's lit hits hits[0..lanes), from
    // fourLightVectors' work and bits: the same values and debug lines; of
    // the specular terms and mirror rays, the same in each light's order.
    void lightsOfFour(Shading* const* hits, int lanes, const FourLit* bits, GroupWork& group) const;
    // Whether `light`, toward which the surface faces, is blocked (its
    // debug line's points in w), by one of `mayBlock` and `own` (the spheres
    // but the hit's own where the way to the light plainly leaves it, all
    // where not); with `way`, the way to it and its unit as lightVectors
    // kept them (its light's tx, the others two apart).
    bool shadowed(int light, const Shading& s, LightWork& w, std::uint64_t mayBlock, std::uint64_t own,
                  const double* way = nullptr, int within = -1) const;
    // The specular terms of the group's lights `raised` (those that reach
    // the hit and whose specular term can tell), added to their lit colours.
    void addSpeculars(std::size_t first, Shading& s, const std::size_t* raised, std::size_t raisedCount) const;
    void addSpecularsLater(const GroupWork& group) const;
    void traceRefracted(Shading& s, int depth, int refractions) const;
    // The refracted ray, searched unless it has been, and traced; what it
    // brings added into `brought`.
    void traceRefractedRay(Shading& s, int depth, int refractions, Rgb& brought) const;
    // Adds what the refracted ray brings, times the transparency, to the
    // hit's own colour.
    void addRefracted(Shading& s, const Rgb& brought) const;
    // The group's debug lines, lit colours and mirror rays, in light order.
    void endLightGroup(Shading& s, int depth) const;
    // endLightGroup for a hit of a group, whose mirror rays have been
    // searched where `mirrors` (within the depth limit).
    void endGroupLights(Shading& s, int depth, bool mirrors) const;
    void endHit(const Shading& s, Rgb& colour) const;
    // traceRay from its first step on.
    void traceHit(Shading& s, Rgb& colour, int depth, int refractions, int within = -1) const;
    void hitSteps(Shading& s, Rgb& colour, int depth, int refractions, int within = -1) const;

    // trace, for a ray whose first hit is known.
    void traceRay(const Ray& ray, double mediumIndex, Rgb& colour, int depth, int refractions,
                  const FirstHit& first) const;
    // The first hit, among `among` unless null; `entered`: the sphere the
    // ray has just refracted into, or -1. False when it meets nothing.
    bool firstHit(const Ray& ray, const std::uint64_t* among, int entered, FirstHit& first) const;
    // Whether a sphere, the first in scene order that the shadow ray meets
    // nearer to `hit` than the light, blocks it (among `among` unless
    // null); where it meets it in `blocker`.
    bool blockerOf(const Ray& shadowRay, const Vec4& hit, double lightDistance2, const std::uint64_t* among,
                   Vec4& blocker) const;
    // The nearest hit among the candidates (bit k: sphere k).
    struct Nearest;
    bool nearestOf(const Ray& ray, std::uint64_t candidates, FirstHit& first) const;

    bool exactHit(int index, const Ray& ray, Vec4& hit) const;

    // What the exact test of each sphere works out from the origin alone,
    // for rays from limits_.referencePoint (the eye, where every primary ray
    // starts): the origin in object space and sphereFromOrigin's values.
    struct FromReference {
        double x, y, z;
        double r2, tx, ty, tz, l2, eps;
    };
    std::vector<FromReference> fromReference_;
    // fromReference_, for rays from `origin` if it is the reference point
    // to the bit; else null.
    const FromReference* fromReferenceFor(const Vec4& origin) const {
        return sameBits(origin, limits_.referencePoint) ? fromReference_.data() : nullptr;
    }

    TraceLimits limits_;
    CutOff cutOff_;  // limits_.cutOff, tested on squares
    std::vector<PlacedSphere> spheres_;
    std::vector<Vec4> centres_;
    std::vector<double> radii_;
    BoundTree bounds_;
    std::vector<Light> lights_;
    LightCones lightCones_;
    // Per sphere, then light: the Phong factors of the pair and its share of
    // the specular bound.
    struct SphereLight {
        PhongFactors factors;
        NegligibleSpecular negligible;
    };
    std::vector<SphereLight> sphereLights_;
    // What a hit on each sphere starts from, worked out once: the ambient
    // light it reflects (ambient_ times its ambient colour), the weights of
    // its mirror and refracted rays, and the spheres that may block a way to
    // a light clearly in front of it (all but itself where shadowLeavesIt).
    struct HitStart {
        Rgb ambient;
        double weight, transparency;
        std::uint64_t mayBlockInFront;
        // The shadow rays it surely blocks (those of the beads within the
        // core).
        ShadowHold hold;
    };
    std::vector<HitStart> hitStarts_;
    Rgb ambient_;
    bool fourLanes_ = false;
    NearSets nearSets_;
    RayBundles rayBundles_;
    bool mirrorBundlesPay_;  // whether a group's mirror rays are bounded in bundles
};

}  // namespace tallix
