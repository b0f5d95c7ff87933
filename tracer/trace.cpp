#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scene/scene.h"
#include "scene/sphere.h"
#include "tracer/flat_scene.h"
#include "tracer/trace_log.h"

namespace tallix {

namespace {

std::ostream* gTraceLog = &std::cout;

constexpr double kStartOffset = 0.0001;  // moves every new ray's start off the surface
constexpr double kLightWeight = 0.5;
constexpr double kMirrorFactor = 0.5;
constexpr double kClamp = 1.0;
constexpr double kOutsideIndex = 1.0;

// Refracted rays do not count toward the depth; this bounds a chain of them
// through stacked transparent shapes (a mirror ray starts a chain of its own,
// bounded by the depth). The frame's scenes need two per chain.
constexpr int kMaxRefractions = 64;

// Relative size of the bound's margin: rounding in the exact test is of the
// order of 1e-16 of the magnitudes involved, so 1e-9 of them is more than
// safe and still rules out nearly every sphere a ray passes by.
constexpr double kMarginScale = 1e-9;

}  // namespace

std::ostream* traceLog() { return gTraceLog; }
void setTraceLog(std::ostream* log) { gTraceLog = log; }

void Scene::trace(const Ray& ray, double mediumIndex, Rgb& colour, int depth, int depthLimit,
                  const Vec4& referencePoint, double cutOff) const {
    FlatScene(*this).trace(ray, mediumIndex, colour, depth, depthLimit, referencePoint, cutOff);
}

FlatScene::FlatScene(const Scene& scene) : lights_(scene.lights()), ambient_(scene.ambient()) {
    const std::size_t n = scene.shapes().size();
    spheres_.reserve(n);
    for (auto* v : {&bounds_.cx, &bounds_.cy, &bounds_.cz, &bounds_.r2, &bounds_.margin}) v->reserve(n + 1);
    for (const auto& shape : scene.shapes()) {
        // Sphere is the one kind of shape there is.
        const Sphere& sphere = dynamic_cast<const Sphere&>(*shape);
        const Mat4 matrix = sphere.getMatrix();
        const Vec4 centre = matrix.transformVec(sphere.geometry().centre);
        spheres_.push_back({matrix, sphere.getInverse(), sphere.geometry(), centre, sphere.getMaterial(),
                            sphere.propsAt(centre)});

        // Only a sphere of finite, positive radius gets a bound; any other
        // goes to the exact test every time.
        const double r = sphere.geometry().radius;
        const double r2 = r * r;
        const double c2 = dot(centre, centre);
        const bool bounded = r > 0.0 && std::isfinite(r2) && std::isfinite(c2);
        bounds_.cx.push_back(centre.x);
        bounds_.cy.push_back(centre.y);
        bounds_.cz.push_back(centre.z);
        bounds_.r2.push_back(bounded ? r2 : std::numeric_limits<double>::infinity());
        bounds_.margin.push_back(bounded ? kMarginScale * (1.0 + r2 + c2) : 0.0);
    }
    // Pad to an even length for the two-lane bound test; the padding lanes
    // are masked off.
    if (n % 2 != 0)
        for (auto* v : {&bounds_.cx, &bounds_.cy, &bounds_.cz, &bounds_.r2, &bounds_.margin}) v->push_back(0.0);
}

// Bits k of the result: sphere begin + k is not ruled out, for k < count.
// The test, lane by lane: the ray's line passes the sphere by more than the
// margin, or the sphere lies wholly behind an origin outside it. Every
// comparison is written so that a NaN anywhere rules nothing out.
std::uint32_t FlatScene::candidateMask(const RayBound& ray, int begin, int count) const {
    const double* cx = bounds_.cx.data() + begin;
    const double* cy = bounds_.cy.data() + begin;
    const double* cz = bounds_.cz.data() + begin;
    const double* r2 = bounds_.r2.data() + begin;
    const double* sphereMargin = bounds_.margin.data() + begin;
    std::uint32_t ruledOut = 0;
#if defined(__SSE2__)
    // Two spheres per step; the arrays are padded to an even length.
    const __m128d ox = _mm_set1_pd(ray.o.x), oy = _mm_set1_pd(ray.o.y), oz = _mm_set1_pd(ray.o.z);
    const __m128d dx = _mm_set1_pd(ray.d.x), dy = _mm_set1_pd(ray.d.y), dz = _mm_set1_pd(ray.d.z);
    const __m128d d2 = _mm_set1_pd(ray.d2), rayMargin = _mm_set1_pd(ray.margin);
    const __m128d scale = _mm_set1_pd(kMarginScale), zero = _mm_setzero_pd();
    for (int k = 0; k < count; k += 2) {
        const __m128d lx = _mm_sub_pd(_mm_loadu_pd(cx + k), ox);
        const __m128d ly = _mm_sub_pd(_mm_loadu_pd(cy + k), oy);
        const __m128d lz = _mm_sub_pd(_mm_loadu_pd(cz + k), oz);
        const __m128d l2 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(lx, lx), _mm_mul_pd(ly, ly)), _mm_mul_pd(lz, lz));
        const __m128d tca = _mm_add_pd(_mm_add_pd(_mm_mul_pd(lx, dx), _mm_mul_pd(ly, dy)), _mm_mul_pd(lz, dz));
        const __m128d margin = _mm_add_pd(_mm_add_pd(_mm_loadu_pd(sphereMargin + k), rayMargin), _mm_mul_pd(scale, l2));
        const __m128d reach = _mm_add_pd(_mm_loadu_pd(r2 + k), margin);
        const __m128d tca2 = _mm_mul_pd(tca, tca);
        const __m128d passesBy = _mm_cmpgt_pd(_mm_sub_pd(_mm_mul_pd(l2, d2), tca2), _mm_mul_pd(reach, d2));
        const __m128d behind = _mm_and_pd(_mm_and_pd(_mm_cmpgt_pd(l2, reach), _mm_cmplt_pd(tca, zero)),
                                          _mm_cmpgt_pd(tca2, _mm_mul_pd(margin, d2)));
        ruledOut |= static_cast<std::uint32_t>(_mm_movemask_pd(_mm_or_pd(passesBy, behind))) << k;
    }
#else
    for (int k = 0; k < count; ++k) {
        const double lx = cx[k] - ray.o.x, ly = cy[k] - ray.o.y, lz = cz[k] - ray.o.z;
        const double l2 = lx * lx + ly * ly + lz * lz;
        const double tca = lx * ray.d.x + ly * ray.d.y + lz * ray.d.z;
        const double margin = sphereMargin[k] + ray.margin + kMarginScale * l2;
        const double reach = r2[k] + margin;
        const bool passesBy = l2 * ray.d2 - tca * tca > reach * ray.d2;
        const bool behind = l2 > reach && tca < 0.0 && tca * tca > margin * ray.d2;
        ruledOut |= static_cast<std::uint32_t>(passesBy || behind) << k;
    }
#endif
    const std::uint32_t inChunk = count >= 32 ? ~0u : (1u << count) - 1;
    return ~ruledOut & inChunk;
}

template <class Visit>
void FlatScene::forEachCandidate(const Ray& ray, Visit visit) const {
    // |d| need not be 1: the tests compare squares scaled by d2.
    const RayBound bound{ray.origin, ray.direction, dot(ray.direction, ray.direction),
                         kMarginScale * dot(ray.origin, ray.origin)};
    const int n = static_cast<int>(spheres_.size());
    for (int begin = 0; begin < n; begin += 32) {
        std::uint32_t candidates = candidateMask(bound, begin, n - begin < 32 ? n - begin : 32);
        while (candidates != 0) {
            const int i = begin + __builtin_ctz(candidates);
            candidates &= candidates - 1;
            if (visit(i)) return;
        }
    }
}

bool FlatScene::exactHit(int index, const Ray& ray, Vec4& hit) const {
    const Placed& s = spheres_[index];
    return intersectPlacedSphere(s.matrix, s.inverse, s.geometry, ray, hit);
}

void FlatScene::trace(const Ray& ray, double mediumIndex, Rgb& colour, int depth, int depthLimit,
                      const Vec4& referencePoint, double cutOff) const {
    traceRay(ray, mediumIndex, colour, depth, depthLimit, referencePoint, cutOff, 0);
}

void FlatScene::traceRay(const Ray& ray, double mediumIndex, Rgb& colour, int depth, int depthLimit,
                         const Vec4& referencePoint, double cutOff, int refractions) const {
    if (depth > depthLimit) return;
    const Vec4& origin = ray.origin;
    const Vec4& dir = ray.direction;

    // Nearest hit; of equally near hits the earlier sphere stays.
    int hitIndex = -1;
    Vec4 hit;
    double nearest = 0.0;
    forEachCandidate(ray, [&](int i) {
        Vec4 q;
        if (!exactHit(i, ray, q)) return false;
        const Vec4 fromOrigin = q - origin;
        const double distance2 = dot(fromOrigin, fromOrigin);
        if (hitIndex < 0 || distance2 < nearest) {
            hitIndex = i;
            hit = q;
            nearest = distance2;
        }
        return false;
    });
    if (hitIndex < 0) return;

    const Placed& hitSphere = spheres_[hitIndex];
    const MaterialProps& props = hitSphere.props;
    double nextIndex = props.refractiveIndex;
    // Kept as computed also for a ray leaving the material.
    const double ratio = mediumIndex / props.refractiveIndex;
    const Vec4 outward = placedSphereNormal(hitSphere.worldCentre, hit);
    Vec4 normal = outward;
    const double c = dot(dir, normal);
    const bool inside = c > 0.0;
    if (inside) {
        normal = -normal;
        nextIndex = kOutsideIndex;
    }

    const Vec4 toReference = referencePoint - hit;
    if (std::sqrt(dot(toReference, toReference)) > cutOff) return;

    Rgb own{};
    for (int i = 0; i < 3; ++i) own[i] = inside ? 0.0 : ambient_[i] * props.ambient[i];

    // Refraction. c keeps the sign it had against the outward normal.
    if (props.transparency != 0.0 && refractions < kMaxRefractions) {
        const double k = 1.0 - (1.0 - c * c) * (ratio * ratio);
        if (k > 0.0) {
            const double t = ratio * c - std::sqrt(k);
            const Vec4 bent = dir * ratio + normal * t;
            const Ray refracted{offsetPoint(hit, kStartOffset, bent), unitByReciprocal(bent)};
            Rgb brought{};
            traceRay(refracted, nextIndex, brought, depth, depthLimit, referencePoint, cutOff, refractions + 1);
            for (int i = 0; i < 3; ++i) own[i] += props.transparency * brought[i];
        }
    }

    // Local lighting and light-mirror rays, for each light that reaches the point.
    if (!inside) {
        for (const Light& light : lights_) {
            const Vec4 toLight = light.position - hit;
            if (dot(toLight, normal) < 0.0) continue;

            // The first sphere in scene order that blocks the light decides
            // the debug line.
            const Ray shadowRay{offsetPoint(hit, kStartOffset, toLight), unitByReciprocal(toLight)};
            const double lightDistance2 = dot(toLight, toLight);
            bool blocked = false;
            forEachCandidate(shadowRay, [&](int i) {
                Vec4 q;
                if (!exactHit(i, shadowRay, q)) return false;
                const Vec4 fromHit = q - hit;
                if (!(dot(fromHit, fromHit) < lightDistance2)) return false;
                if (std::ostream* log = gTraceLog) {
                    const Vec4& s = shadowRay.origin;
                    *log << "(" << s.x << "," << s.y << "," << s.z << ")" << ": shadowed by point: " << "(" << q.x << ","
                         << q.y << "," << q.z << ")" << std::endl;
                }
                blocked = true;
                return true;
            });
            if (blocked) continue;

            Rgb lit;
            hitSphere.material->shade(hit, outward, light, origin, lit);
            for (int i = 0; i < 3; ++i) own[i] += kLightWeight * lit[i];

            const Vec4 lu = unitByReciprocal(toLight);
            const double d = dot(lu, normal);
            const Vec4 mirrored =
                Vec4::direction(2.0 * d * normal.x - lu.x, 2.0 * d * normal.y - lu.y, 2.0 * d * normal.z - lu.z);
            const Ray secondary{offsetPoint(hit, kStartOffset, mirrored), unitByReciprocal(mirrored)};
            Rgb brought{};
            traceRay(secondary, nextIndex, brought, depth + 1, depthLimit, referencePoint, cutOff, 0);
            const double weight = props.reflectivity * kMirrorFactor;
            for (int i = 0; i < 3; ++i) own[i] += weight * brought[i];
        }
    }

    for (int i = 0; i < 3; ++i) {
        colour[i] = colour[i] + own[i];
        if (colour[i] > kClamp) colour[i] = kClamp;
        // Cannot happen with the frame's materials. Reported, but the trace
        // carries on: ending the process would end the host with it.
        if (own[i] < 0.0) {
            if (std::ostream* log = gTraceLog) *log << "t[x]: " << own[i] << std::endl;
        }
    }
}

}  // namespace tallix
