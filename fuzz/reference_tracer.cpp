/*
 * Follows one ray through a scene by plain recursion and adds the light it brings to the caller's
 * colour. A hit gathers what a refracted ray brings and, when met from outside, ambient light, the
 * lights that reach it and a mirror ray for each of those. Refracted rays keep the depth and raise
 * a separate count, while mirror rays raise the depth and reset that count, so the two limits
 * together end the recursion. Shapes are tried in scene order, which settles ties and what gets
 * logged.
 */
#include "reference_tracer.h"

#include <cmath>
#include <ostream>

#include "scene/scene.h"

namespace tallix::fuzz {

namespace {

constexpr double kStartOffset = 0.0001;
constexpr double kLightWeight = 0.5;
constexpr double kMirrorFactor = 0.5;
constexpr double kClamp = 1.0;
constexpr double kOutsideIndex = 1.0;
// The tracer's bound on a chain of refractions (which keep the depth).
constexpr int kMaxRefractions = 64;

// Holds what stays the same through the recursion. The scene and referencePoint are held by
// reference, so both must outlive the trace.
struct Tracer {
    const Scene& scene;
    int depthLimit;
    const Vec4& referencePoint;
    double cutOff;
    std::ostream* log;

    // Every operation is spelled in the order the tracer uses, so that the
    // roundings, and the payloads of NaNs, are the same.
    void trace(const Ray& ray, double mediumIndex, Rgb& colour, int depth, int refractions) const {
        // A depth equal to the limit is still traced: with limit 0, a ray at depth 0 and its
        // refractions count, but its mirror rays bring nothing.
        if (depth > depthLimit) return;
        const Vec4& origin = ray.origin;
        const Vec4& dir = ray.direction;

        const Shape* hitShape = nullptr;
        Vec4 hit;
        double nearest = 0.0;
        for (const auto& shape : scene.shapes()) {
            Vec4 q;
            if (!shape->intersect(ray, q)) continue;
            const Vec4 fromOrigin = q - origin;
            const double distance2 = dot(fromOrigin, fromOrigin);
            // Strictly nearer, so of two shapes hit at the same distance the first in the scene
            // wins.
            if (hitShape == nullptr || distance2 < nearest) {
                hitShape = shape.get();
                hit = q;
                nearest = distance2;
            }
        }
        if (hitShape == nullptr) return;

        const MaterialProps props = hitShape->propsAt(hit);
        double nextIndex = props.refractiveIndex;
        const double ratio = mediumIndex / props.refractiveIndex;
        Vec4 normal = hitShape->normalAt(hit);
        const double c = dot(dir, normal);
        const bool inside = c > 0.0;
        if (inside) {
            normal = -normal;
            nextIndex = kOutsideIndex;
        }

        const Vec4 toReference = referencePoint - hit;
        // Measured from referencePoint, not from the ray's origin; a hit beyond the cut-off leaves
        // colour untouched.
        if (std::sqrt(dot(toReference, toReference)) > cutOff) return;

        Rgb own{};
        for (int i = 0; i < 3; ++i) own[i] = inside ? 0.0 : scene.ambient()[i] * props.ambient[i];

        if (props.transparency != 0.0 && refractions < kMaxRefractions) {
            const double k = 1.0 - (1.0 - c * c) * (ratio * ratio);
            // Ratio 1.5 with c 0.6 gives k = 1 - 0.64 * 2.25 = -0.44: total reflection, so no
            // refracted ray is sent.
            if (k > 0.0) {
                const double t = ratio * c - std::sqrt(k);
                const Vec4 bent = dir * ratio + normal * t;
                const Ray refracted{offsetPoint(hit, kStartOffset, bent), unitByReciprocal(bent)};
                Rgb brought{};
                trace(refracted, nextIndex, brought, depth, refractions + 1);
                for (int i = 0; i < 3; ++i) own[i] += props.transparency * brought[i];
            }
        }

        if (!inside) {
            for (const Light& light : scene.lights()) {
                const Vec4 toLight = light.position - hit;
                if (dot(toLight, normal) < 0.0) continue;

                const Ray shadowRay{offsetPoint(hit, kStartOffset, toLight), unitByReciprocal(toLight)};
                const double lightDistance2 = dot(toLight, toLight);
                bool blocked = false;
                for (const auto& shape : scene.shapes()) {
                    Vec4 q;
                    if (!shape->intersect(shadowRay, q)) continue;
                    const Vec4 fromHit = q - hit;
                    // Both distances are squared and taken from the hit, so a shape beyond the
                    // light casts no shadow. A nearer one blocks the light fully, whatever its
                    // transparency, and ends the search, so a light logs at most one blocker per
                    // hit.
                    if (dot(fromHit, fromHit) < lightDistance2) {
                        if (log != nullptr) {
                            const Vec4& s = shadowRay.origin;
                            *log << "(" << s.x << "," << s.y << "," << s.z << ")" << ": shadowed by point: " << "("
                                 << q.x << "," << q.y << "," << q.z << ")" << std::endl;
                        }
                        blocked = true;
                        break;
                    }
                }
                if (blocked) continue;

                Rgb lit;
                hitShape->getMaterial()->shade(hit, hitShape->normalAt(hit), light, origin, lit);
                for (int i = 0; i < 3; ++i) own[i] += kLightWeight * lit[i];

                const Vec4 lu = unitByReciprocal(toLight);
                const double d = dot(lu, normal);
                // The light's direction mirrored about the normal: normal (0, 1, 0) and lu (0.6,
                // 0.8, 0) give (-0.6, 0.8, 0).
                const Vec4 mirrored =
                    Vec4::direction(2.0 * d * normal.x - lu.x, 2.0 * d * normal.y - lu.y, 2.0 * d * normal.z - lu.z);
                const Ray secondary{offsetPoint(hit, kStartOffset, mirrored), unitByReciprocal(mirrored)};
                Rgb brought{};
                trace(secondary, nextIndex, brought, depth + 1, 0);
                const double weight = props.reflectivity * kMirrorFactor;
                for (int i = 0; i < 3; ++i) own[i] += weight * brought[i];
            }
        }

        for (int i = 0; i < 3; ++i) {
            colour[i] = colour[i] + own[i];
            // Only the top is clamped: 0.7 plus 0.5 gives 1.0, while a negative sum or NaN stays
            // as it is.
            if (colour[i] > kClamp) colour[i] = kClamp;
            if (own[i] < 0.0 && log != nullptr) *log << "t[x]: " << own[i] << std::endl;
        }
    }
};

}  // namespace

void referenceTrace(const Scene& scene, const Ray& ray, double mediumIndex, Rgb& colour, int depth, int depthLimit,
                    const Vec4& referencePoint, double cutOff, std::ostream* log) {
    Tracer{scene, depthLimit, referencePoint, cutOff, log}.trace(ray, mediumIndex, colour, depth, 0);
}

}  // namespace tallix::fuzz
