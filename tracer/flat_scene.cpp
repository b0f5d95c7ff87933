#include "tracer/flat_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "scene/scene.h"
#include "scene/sphere.h"
#include "tracer/trace_log.h"

namespace tallix {

namespace {

constexpr double kStartOffset = 0.0001;  // moves every new ray's start off the surface
constexpr double kStartOffset2 = kStartOffset * kStartOffset;
// How near a sphere (relative to its scale) a refracted ray may start for
// its first hit to be looked for among the spheres near it; and how many
// groups of those there may be.
constexpr double kNearFraction = 1e-3;
constexpr int kMostNearGroups = 2;
constexpr double kLightWeight = 0.5;
constexpr double kMirrorFactor = 0.5;
constexpr double kClamp = 1.0;
constexpr double kOutsideIndex = 1.0;

// Refracted rays do not count toward the depth; this bounds a chain of them
// through stacked transparent shapes (a mirror ray starts a chain of its own,
// bounded by the depth). The frame's scenes need two per chain.
constexpr int kMaxRefractions = 64;

// What one light gives a hit, before its mirror ray is traced.
struct LightWork {
    bool faces;
    bool blocked;
    Vec4 shadowStart, blocker;  // for the debug line
    double diffuseCosine, specularCosine;
    Rgb lit;
    Ray secondary;
};
constexpr std::size_t kLightsAtATime = 2;  // side by side in two SIMD lanes

// A shadow ray starts 1e-4 of the light's distance off its sphere. Once the
// cosine between the way to the light and the normal is above this, and the
// sphere is not tiny beside its distance from the origin, the start lies
// outside the sphere and the way leads away from it by far more than the
// exact test's rounding, so that test misses the sphere.
constexpr double kClearlyInFront = 0.01;
constexpr double kLeastRelativeRadius = 1e-3;

std::vector<FlatScene::Placed> flatten(const Scene& scene) {
    std::vector<FlatScene::Placed> spheres;
    spheres.reserve(scene.shapes().size());
    for (const auto& shape : scene.shapes()) {
        // Sphere is the one kind of shape there is.
        const Sphere& sphere = dynamic_cast<const Sphere&>(*shape);
        const Mat4 matrix = sphere.getMatrix();
        const Vec4 centre = matrix.transformVec(sphere.geometry().centre);
        const MaterialProps props = sphere.propsAt(centre);
        const double radius = sphere.geometry().radius;
        const bool shadowLeavesIt = std::isfinite(radius) &&
                                    radius >= kLeastRelativeRadius * (1.0 + std::sqrt(dot(centre, centre)));
        spheres.push_back({matrix, sphere.getInverse(), sphere.geometry(), centre, props, SpecularBound(props.shininess),
                           shadowLeavesIt});
    }
    return spheres;
}

}  // namespace

// The scene's own trace: flattened for the one ray. renderImage flattens its
// copy once for the whole image instead.
void Scene::trace(const Ray& ray, double mediumIndex, Rgb& colour, int depth, int depthLimit,
                  const Vec4& referencePoint, double cutOff) const {
    FlatScene(*this).trace(ray, mediumIndex, colour, depth, depthLimit, referencePoint, cutOff);
}

FlatScene::FlatScene(const Scene& scene)
    : spheres_(flatten(scene)),
      bounds_(centres(), radii()),
      lights_(scene.lights()),
      lightCones_(centres(), radii(), lights_),
      ambient_(scene.ambient()),
      fourLanes_(BoundTree::fourLanesAvailable()) {
    for (const Placed& s : spheres_)
        for (const Light& light : lights_) negligibleSpecular_.emplace_back(s.props, light);
    buildNearSets();
}

void FlatScene::buildNearSets() {
    const std::size_t n = spheres_.size();
    nearSets_.resize(n);
    for (std::size_t from = 0; from < n; ++from) {
        const Placed& s = spheres_[from];
        const double r = s.geometry.radius;
        const Vec4& c = s.worldCentre;
        const double scale = 1.0 + r + std::sqrt(dot(c, c));
        if (!(r > 0.0 && std::isfinite(scale))) continue;
        const double within = kNearFraction * scale;
        NearSet& set = nearSets_[from];
        set.first = static_cast<int>(nearGroups_.size());
        int lane = 4;
        for (std::size_t t = 0; t < n; ++t) {
            const Placed& other = spheres_[t];
            const Vec4 apart = other.worldCentre - c;
            const double reach = r + other.geometry.radius + 2.0 * within;
            // NaN, infinities and a radius that is not positive keep it.
            if (other.geometry.radius > 0.0 && std::sqrt(dot(apart, apart)) > reach) continue;
            if (lane == 4) {
                nearGroups_.emplace_back();
                for (int& k : nearGroups_.back().sphere) k = -1;
                lane = 0;
            }
            NearGroup& group = nearGroups_.back();
            double inverse[16], matrix[16];
            other.inverse.copyTo(inverse), other.matrix.copyTo(matrix);
            for (int e = 0; e < 16; ++e) group.inverse[e][lane] = inverse[e], group.matrix[e][lane] = matrix[e];
            group.radius[lane] = other.geometry.radius;
            group.cx[lane] = other.geometry.centre.x, group.cy[lane] = other.geometry.centre.y;
            group.cz[lane] = other.geometry.centre.z;
            group.sphere[lane] = static_cast<int>(t);
            ++lane;
        }
        set.count = static_cast<int>(nearGroups_.size()) - set.first;
        if (set.count <= kMostNearGroups) set.within2 = within * within;
    }
}

std::vector<Vec4> FlatScene::centres() const {
    std::vector<Vec4> centres;
    for (const Placed& s : spheres_) centres.push_back(s.worldCentre);
    return centres;
}

std::vector<double> FlatScene::radii() const {
    std::vector<double> radii;
    for (const Placed& s : spheres_) radii.push_back(s.geometry.radius);
    return radii;
}

template <class Visit>
void FlatScene::forEachCandidate(const Ray& ray, Visit visit, const std::uint64_t* among) const {
    const BoundTree::Query query = BoundTree::queryFor(ray.origin, ray.direction);
    // A narrowed ray names spheres of the first chunk only: there is no other.
    const int chunks = among ? 1 : bounds_.chunkCount();
    for (int chunk = 0; chunk < chunks; ++chunk) {
        std::uint64_t candidates = among ? bounds_.candidatesAmong(query, *among) : bounds_.candidates(query, chunk);
        while (candidates != 0) {
            const int i = chunk * BoundTree::kChunkSize + lowestBit(candidates);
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
    traceRay(ray, mediumIndex, colour, depth, depthLimit, referencePoint, CutOff(cutOff), 0);
}

void FlatScene::trace(const Ray& ray, double mediumIndex, Rgb& colour, int depth, int depthLimit,
                      const Vec4& referencePoint, const CutOff& cutOff, const std::uint64_t* firstHitAmong) const {
    traceRay(ray, mediumIndex, colour, depth, depthLimit, referencePoint, cutOff, 0, firstHitAmong);
}

void FlatScene::traceFrom(const Ray& ray, double mediumIndex, Rgb& colour, int depth, int depthLimit,
                          const Vec4& referencePoint, const CutOff& cutOff, const FirstHit& first) const {
    traceRay(ray, mediumIndex, colour, depth, depthLimit, referencePoint, cutOff, 0, nullptr, &first);
}

bool FlatScene::firstHit(const Ray& ray, const std::uint64_t* among, int entered, FirstHit& first) const {
    if (entered >= 0 && nearestAmong(nearSets_[entered], entered, ray, first.sphere, first.point)) return true;
    // Nearest hit; of equally near hits the earlier sphere stays.
    int hitIndex = -1;
    Vec4 hit;
    double nearest = 0.0;
    forEachCandidate(ray, [&](int i) {
        Vec4 q;
        if (!exactHit(i, ray, q)) return false;
        const Vec4 fromOrigin = q - ray.origin;
        const double distance2 = dot(fromOrigin, fromOrigin);
        if (hitIndex < 0 || distance2 < nearest) {
            hitIndex = i;
            hit = q;
            nearest = distance2;
        }
        return false;
    }, among);
    first = {hitIndex, hit};
    return hitIndex >= 0;
}

void FlatScene::traceRay(const Ray& ray, double mediumIndex, Rgb& colour, int depth, int depthLimit,
                         const Vec4& referencePoint, const CutOff& cutOff, int refractions,
                         const std::uint64_t* firstHitAmong, const FirstHit* known) const {
    if (depth > depthLimit) return;
    FirstHit searched;
    if (!known && !firstHit(ray, firstHitAmong, -1, searched)) return;
    const FirstHit& met = known ? *known : searched;
    const int hitIndex = met.sphere;
    const Vec4& hit = met.point;
    const Vec4& origin = ray.origin;
    const Vec4& dir = ray.direction;

    const Placed& hitSphere = spheres_[hitIndex];
    const MaterialProps& props = hitSphere.props;
    double nextIndex = props.refractiveIndex;
    // Kept as computed also for a ray leaving the material.
    const double ratio = mediumIndex / props.refractiveIndex;
    Vec4 outward, toViewer;
    unitsByReciprocal(hit - hitSphere.worldCentre, origin - hit, outward, toViewer);
    Vec4 normal = outward;
    const double c = dot(dir, normal);
    const bool inside = c > 0.0;
    if (inside) {
        normal = -normal;
        nextIndex = kOutsideIndex;
    }

    const Vec4 toReference = referencePoint - hit;
    if (cutOff.beyond(dot(toReference, toReference))) return;

    Rgb own{};
    for (int i = 0; i < 3; ++i) own[i] = inside ? 0.0 : ambient_[i] * props.ambient[i];

    // Refraction. c keeps the sign it had against the outward normal.
    bool refracts = false;
    int enters = -1;
    Ray refracted;
    if (props.transparency != 0.0 && refractions < kMaxRefractions) {
        const double k = 1.0 - (1.0 - c * c) * (ratio * ratio);
        if (k > 0.0) {
            const double t = ratio * c - std::sqrt(k);
            const Vec4 bent = dir * ratio + normal * t;
            refracted = Ray{offsetPoint(hit, kStartOffset, bent), unitByReciprocal(bent)};
            refracts = true;
            // Into the sphere, from within a hair of it.
            if (!inside && fourLanes_ && dot(bent, bent) * kStartOffset2 <= nearSets_[hitIndex].within2)
                enters = hitIndex;
        }
    }

    // Local lighting and light-mirror rays, for each light that reaches the
    // point. What each light gives is worked out for a few lights at a time
    // before any of their rays (or the refracted one) is traced: it depends
    // on none of them, and the processor can then work on both at once. The
    // debug lines and the sums keep their order.
    const std::size_t lightCount = inside ? 0 : lights_.size();
    const double weight = props.reflectivity * kMirrorFactor;
    for (std::size_t first = 0; first == 0 || first < lightCount; first += kLightsAtATime) {
        LightWork work[kLightsAtATime];
        const std::size_t count = std::min(lightCount - first, kLightsAtATime);
        // The vectors of both lights are normalised side by side (a lone
        // light's twice); lights that face away only waste their lanes.
        static_assert(kLightsAtATime == 2, "the lights' vectors are normalised in pairs");
        Vec4 toLight[kLightsAtATime], lu[kLightsAtATime], mirrored[kLightsAtATime], reflected[kLightsAtATime];
        double d[kLightsAtATime];
        if (count > 0) {
            const std::size_t second = count > 1 ? 1 : 0;
            toLight[0] = lights_[first].position - hit;
            toLight[1] = lights_[first + second].position - hit;
            unitsByReciprocal(toLight[0], toLight[1], lu[0], lu[1]);
            for (std::size_t k = 0; k < kLightsAtATime; ++k) {
                d[k] = dot(lu[k], normal);
                mirrored[k] = mirrorAbout(normal, lu[k], d[k]);
            }
            unitsByReciprocal(mirrored[0], mirrored[1], reflected[0], reflected[1]);
        }
        for (std::size_t k = 0; k < count; ++k) {
            LightWork& w = work[k];
            w.faces = !(dot(toLight[k], normal) < 0.0);
            if (!w.faces) continue;

            // The first sphere in scene order that blocks the light decides
            // the debug line.
            const Ray shadowRay{offsetPoint(hit, kStartOffset, toLight[k]), lu[k]};
            const double lightDistance2 = dot(toLight[k], toLight[k]);
            std::uint64_t mayBlock;
            const bool narrowed = lightCones_.covers() &&
                                  lightCones_.candidatesFrom(static_cast<int>(first + k), hitIndex, lu[k], lightDistance2, mayBlock);
            // A light clearly in front of the surface: the way to it leaves
            // the hit's own sphere, which the exact test cannot then meet.
            if (narrowed && d[k] > kClearlyInFront && hitSphere.shadowLeavesIt)
                mayBlock &= ~(std::uint64_t{1} << hitIndex);
            w.blocked = false;
            if (!narrowed || mayBlock != 0) forEachCandidate(shadowRay, [&](int i) {
                Vec4 q;
                if (!exactHit(i, shadowRay, q)) return false;
                const Vec4 fromHit = q - hit;
                if (!(dot(fromHit, fromHit) < lightDistance2)) return false;
                w.shadowStart = shadowRay.origin;
                w.blocker = q;
                w.blocked = true;
                return true;
            }, narrowed ? &mayBlock : nullptr);
            if (w.blocked) continue;

            // What shade would compute, from the vectors this step needs
            // anyway: its L is lu, its R the secondary ray's direction, and
            // its V the same for every light of this hit.
            w.diffuseCosine = d[k];
            w.specularCosine = dot(reflected[k], toViewer);
            w.secondary = Ray{offsetPoint(hit, kStartOffset, mirrored[k]), reflected[k]};
        }
        // The lit colours: the diffuse terms, then the specular ones where
        // they can tell, with the Phong powers of those lights side by side
        // (a lone one's twice).
        std::size_t raised[kLightsAtATime];
        std::size_t raisedCount = 0;
        for (std::size_t k = 0; k < count; ++k) {
            LightWork& w = work[k];
            if (!w.faces || w.blocked) continue;
            const Light& light = lights_[first + k];
            phongDiffuse(props, light, w.diffuseCosine, w.lit);
            const NegligibleSpecular& negligible = negligibleSpecular_[hitIndex * lights_.size() + first + k];
            if (!negligible.holds(w.diffuseCosine, hitSphere.specularBound.powerAtMost(w.specularCosine)))
                raised[raisedCount++] = k;
        }
        if (raisedCount > 0) {
            const std::size_t a = raised[0], b = raised[raisedCount - 1];
            double power[kLightsAtATime];
            if (raisedCount > 1)
                specularPowers(work[a].specularCosine, work[b].specularCosine, props.shininess, power[a], power[b]);
            else
                power[a] = specularPower(work[a].specularCosine, props.shininess);
            for (std::size_t j = 0; j < raisedCount; ++j)
                phongAddSpecular(props, lights_[first + raised[j]], power[raised[j]], work[raised[j]].lit);
        }

        if (first == 0 && refracts) {
            Rgb brought{};
            // Searched here: the many rays that meet nothing cost no call.
            FirstHit next;
            if (firstHit(refracted, nullptr, enters, next))
                traceRay(refracted, nextIndex, brought, depth, depthLimit, referencePoint, cutOff, refractions + 1,
                         nullptr, &next);
            for (int i = 0; i < 3; ++i) own[i] += props.transparency * brought[i];
        }

        for (std::size_t k = 0; k < count; ++k) {
            const LightWork& w = work[k];
            if (!w.faces) continue;
            if (w.blocked) {
                logShadowed(w.shadowStart, w.blocker);
                continue;
            }
            for (int i = 0; i < 3; ++i) own[i] += kLightWeight * w.lit[i];
            Rgb brought{};
            FirstHit next;
            if (depth + 1 <= depthLimit && firstHit(w.secondary, nullptr, -1, next))
                traceRay(w.secondary, nextIndex, brought, depth + 1, depthLimit, referencePoint, cutOff, 0, nullptr,
                         &next);
            for (int i = 0; i < 3; ++i) own[i] += weight * brought[i];
        }
    }

    for (int i = 0; i < 3; ++i) {
        colour[i] = colour[i] + own[i];
        if (colour[i] > kClamp) colour[i] = kClamp;
        // Cannot happen with the frame's materials. Reported, but the trace
        // carries on: ending the process would end the host with it.
        if (own[i] < 0.0) {
            logNegativeTerm(own[i]);
        }
    }
}

}  // namespace tallix
