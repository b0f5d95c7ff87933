// The plain recursive trace. Each step names, in brackets, the FlatScene
// function that does it in the fast engine (tracer/flat_scene.cpp).
#include "tracer/trace.h"

#include <cmath>

#include "scene/scene.h"
#include "tracer/trace_log.h"

namespace tallix {

namespace {

using namespace tracing;

struct PlainTrace {
    const Scene& scene;
    const TraceLimits limits;

    void trace(const Ray& ray, double mediumIndex, Rgb& colour, int depth, int refractions) const {
        if (depth > limits.depthLimit) return;
        const Vec4& origin = ray.origin;
        const Vec4& dir = ray.direction;

        // Nearest hit; of equally near hits the earlier shape stays.
        // [closest-hit query: firstHit, firstHits, nearestOf, nearestAmong]
        const Shape* hitShape = nullptr;
        Vec4 hit;
        double nearest = 0.0;
        for (const auto& shape : scene.shapes()) {
            Vec4 q;
            if (!shape->intersect(ray, q)) continue;
            const Vec4 fromOrigin = q - origin;
            const double distance2 = dot(fromOrigin, fromOrigin);
            if (hitShape == nullptr || distance2 < nearest) {
                hitShape = shape.get();
                hit = q;
                nearest = distance2;
            }
        }
        if (hitShape == nullptr) return;

        // The material, the normal facing the ray, and the cut-off. [beginHit]
        const MaterialProps props = hitShape->propsAt(hit);
        double nextIndex = props.refractiveIndex;
        // Kept as computed also for a ray leaving the material.
        const double ratio = mediumIndex / props.refractiveIndex;
        Vec4 normal = hitShape->normalAt(hit);
        const double c = dot(dir, normal);
        const bool inside = c > 0.0;
        if (inside) {
            normal = -normal;
            nextIndex = kOutsideIndex;
        }

        const Vec4 toReference = limits.referencePoint - hit;
        if (std::sqrt(dot(toReference, toReference)) > limits.cutOff) return;

        Rgb own{};
        for (int i = 0; i < 3; ++i) own[i] = inside ? 0.0 : scene.ambient()[i] * props.ambient[i];

        // Refraction. c keeps the sign it had against the outward normal.
        // [the ray: beginHit; its trace: traceRefracted]
        if (props.transparency != 0.0 && refractions < kMaxRefractions) {
            Vec4 bent;
            if (refractedDirection(dir, normal, c, ratio, bent)) {
                const Ray refracted{offsetPoint(hit, kStartOffset, bent), unitByReciprocal(bent)};
                Rgb brought{};
                trace(refracted, nextIndex, brought, depth, refractions + 1);
                for (int i = 0; i < 3; ++i) own[i] += props.transparency * brought[i];
            }
        }

        // Local lighting and light-mirror rays, for each light that reaches
        // the point. [the shadow ray, lit colour and mirror ray: lightGroup;
        // the debug line, sums and mirror trace: endLightGroup]
        if (!inside) {
            for (const Light& light : scene.lights()) {
                const Vec4 toLight = light.position - hit;
                if (dot(toLight, normal) < 0.0) continue;

                // The first shape in scene order that blocks the light
                // decides the debug line. [blocker query: blockerOf]
                const Ray shadowRay{offsetPoint(hit, kStartOffset, toLight), unitByReciprocal(toLight)};
                const double lightDistance2 = dot(toLight, toLight);
                bool blocked = false;
                for (const auto& shape : scene.shapes()) {
                    Vec4 q;
                    if (!shape->intersect(shadowRay, q)) continue;
                    const Vec4 fromHit = q - hit;
                    if (dot(fromHit, fromHit) < lightDistance2) {
                        logShadowed(shadowRay.origin, q);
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
                const Vec4 mirrored = mirrorAbout(normal, lu, d);
                const Ray secondary{offsetPoint(hit, kStartOffset, mirrored), unitByReciprocal(mirrored)};
                Rgb brought{};
                trace(secondary, nextIndex, brought, depth + 1, 0);
                const double weight = props.reflectivity * kMirrorFactor;
                for (int i = 0; i < 3; ++i) own[i] += weight * brought[i];
            }
        }

        // Add, clamp. [endHit]
        addClamped(own, colour);
    }
};

}  // namespace

void Scene::trace(const Ray& ray, double mediumIndex, Rgb& colour, int depth, int depthLimit,
                  const Vec4& referencePoint, double cutOff) const {
    PlainTrace{*this, {depthLimit, referencePoint, cutOff}}.trace(ray, mediumIndex, colour, depth, 0);
}

}  // namespace tallix
