#include "tracer/flat_scene.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "scene/scene.h"
#include "scene/sphere.h"
#include "tracer/light_lanes.h"
#include "tracer/trace.h"
#include "tracer/trace_log.h"

// The steps of a hit are written once, for the one-ray trace and for groups
// of rays, and inlined into each; so is the blocker query.
#if defined(__GNUC__)
#define TALLIX_ALWAYS_INLINE inline __attribute__((always_inline))
#define TALLIX_NEVER_INLINE __attribute__((noinline))
#define TALLIX_FLATTEN __attribute__((flatten))
#else
#define TALLIX_ALWAYS_INLINE inline
#define TALLIX_NEVER_INLINE
#define TALLIX_FLATTEN
#endif

namespace tallix {

namespace {

using namespace tracing;

constexpr double kStartOffset2 = kStartOffset * kStartOffset;

constexpr std::size_t kLightsAtATime = 2;  // side by side in two SIMD lanes

// sum[c] += k * x[c] for each component, the first two side by side.
TALLIX_ALWAYS_INLINE void addScaled(Rgb& sum, double k, const Rgb& x) {
    (Lane2::load(&sum[0]) + Lane2::all(k) * Lane2::load(&x[0])).store(&sum[0]);
    sum[2] += k * x[2];
}

// phongDiffuse (scene/material.h), the first two components side by side.
TALLIX_ALWAYS_INLINE void diffuseTerm(const PhongFactors& f, double d, Rgb& colour) {
    (Lane2::load(&f.diffuse[0]) * Lane2::all(d)).store(&colour[0]);
    colour[2] = f.diffuse[2] * d;
}

// Whether a light's work lights its hit: the surface faces the light and
// nothing blocks the way. A blocked way's debug line is written here, in
// light order.
template <class LightWork>
TALLIX_ALWAYS_INLINE bool lightsTheHit(const LightWork& w) {
    if (!w.faces) return false;
    if (w.blocked) {
        logShadowed(w.shadowStart, w.blocker);
        return false;
    }
    return true;
}

// Among fewer spheres the bound tree's runs rule a mirror ray out more
// cheaply than its bundle is bounded (callgrind, the frame's scenes).
constexpr std::size_t kLeastSpheresForMirrorBundles = 3;
// Up to this many spheres that four rays may meet are tested against them
// one by one; past it, walking the bound tree's runs is quicker.
constexpr int kMostSpheresTestedAlone = 8;

std::vector<Vec4> worldCentres(const std::vector<PlacedSphere>& spheres) {
    std::vector<Vec4> centres;
    centres.reserve(spheres.size());
    for (const PlacedSphere& s : spheres) centres.push_back(s.worldCentre);
    return centres;
}

std::vector<double> radiiOf(const std::vector<PlacedSphere>& spheres) {
    std::vector<double> radii;
    radii.reserve(spheres.size());
    for (const PlacedSphere& s : spheres) radii.push_back(s.geometry.radius);
    return radii;
}

// Whether two spheres' pairs with every light are alike: the same diffuse and
// specular colours to the bit, and shininess equal (so placeSpheres gave
// them one specular bound).
bool sameLighting(const PlacedSphere& a, const PlacedSphere& b) {
    return sameBits(a.props.diffuse, b.props.diffuse) && sameBits(a.props.specular, b.props.specular) &&
           a.props.shininess == b.props.shininess;
}

}  // namespace

FlatScene::FlatScene(const Scene& scene, const TraceLimits& limits)
    : limits_(limits),
      cutOff_(limits.cutOff),
      spheres_(placeSpheres(scene)),
      centres_(worldCentres(spheres_)),
      radii_(radiiOf(spheres_)),
      bounds_(centres_, radii_),
      lights_(scene.lights()),
      lightCones_(centres_, radii_, lights_),
      ambient_(scene.ambient()),
      fourLanes_(fourLanesAvailable()),
      nearSets_(spheres_),
      rayBundles_(centres_, radii_),
      mirrorBundlesPay_(spheres_.size() >= kLeastSpheresForMirrorBundles) {
    sphereLights_.reserve(spheres_.size() * lights_.size());
    hitStarts_.reserve(spheres_.size());
    for (std::size_t i = 0; i < spheres_.size(); ++i) {
        const PlacedSphere& s = spheres_[i];
        // A sphere of the colours and shininess (so the bound) of the one
        // before it has its pairs: the beads come in runs like that.
        if (i > 0 && sameLighting(spheres_[i - 1], s)) {
            for (std::size_t light = 0; light < lights_.size(); ++light)
                sphereLights_.push_back(sphereLights_[(i - 1) * lights_.size() + light]);
            continue;
        }
        for (const Light& light : lights_)
            sphereLights_.push_back(
                {phongFactors(s.props, light), NegligibleSpecular(s.props, light, s.specularBound)});
    }
    for (std::size_t i = 0; i < spheres_.size(); ++i) {
        const PlacedSphere& s = spheres_[i];
        HitStart start;
        for (int c = 0; c < 3; ++c) start.ambient[c] = ambient_[c] * s.props.ambient[c];
        start.weight = s.props.reflectivity * kMirrorFactor;
        start.transparency = s.props.transparency;
        start.mayBlockInFront = i < 64 && s.shadowLeavesIt ? ~(std::uint64_t{1} << i) : ~std::uint64_t{0};
        // Only a sphere that rays refract into, and whose near set holds
        // what they meet within it (the core), has hits traced within it.
        if (s.props.transparency != 0.0 && nearSets_.within2(static_cast<int>(i)) >= 0.0) {
            start.hold = shadowHoldOf(s);
            if (start.hold.within2 >= 0.0)
                for (std::size_t k = 0; k < lights_.size() && k < 32; ++k)
                    if (lightBeyond(s, lights_[k].position)) start.hold.lightsBeyond |= std::uint32_t{1} << k;
        }
        hitStarts_.push_back(start);
    }
    fromReference_.reserve(spheres_.size());
    for (const PlacedSphere& s : spheres_) {
        const Vec4 local = s.inverse.transformVec(limits_.referencePoint);
        const SphereGeometry& g = s.geometry;
        const SphereFromOrigin<Lane1> f = sphereFromOrigin(Lane1{g.radius}, Lane1{g.centre.x}, Lane1{g.centre.y},
                                                           Lane1{g.centre.z}, Lane1{local.x}, Lane1{local.y},
                                                           Lane1{local.z});
        fromReference_.push_back({local.x, local.y, local.z, f.r2.v, f.tx.v, f.ty.v, f.tz.v, f.l2.v, f.eps.v});
    }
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

TALLIX_ALWAYS_INLINE bool FlatScene::blockerOf(const Ray& shadowRay, const Vec4& hit, double lightDistance2,
                                               const std::uint64_t* among, Vec4& blocker) const {
    // The short way of the moved spheres (ExactTest): at some angles most
    // shadow rays are those of hits within the core, which it blocks.
    bool blocked = false;
    ExactTest test(shadowRay);
    forEachCandidate(shadowRay, [&](int i) {
        Vec4 q;
        if (!test.hit(spheres_[i], q)) return false;
        const Vec4 fromHit = q - hit;
        if (!(dot(fromHit, fromHit) < lightDistance2)) return false;
        blocker = q;
        blocked = true;
        return true;
    }, among);
    return blocked;
}

bool FlatScene::exactHit(int index, const Ray& ray, Vec4& hit) const {
    const PlacedSphere& s = spheres_[index];
    return intersectPlacedSphere(s.matrix, s.inverse, s.geometry, ray, hit);
}

void FlatScene::trace(const Ray& ray, double mediumIndex, Rgb& colour, int depth,
                      const std::uint64_t* firstHitAmong) const {
    if (depth > limits_.depthLimit) return;
    FirstHit first;
    if (firstHit(ray, firstHitAmong, -1, first)) traceRay(ray, mediumIndex, colour, depth, 0, first);
}

void FlatScene::traceFrom(const Ray& ray, double mediumIndex, Rgb& colour, int depth, const FirstHit& first) const {
    traceRay(ray, mediumIndex, colour, depth, 0, first);
}

// The nearest of the hits offered; of equally near hits the earlier sphere
// stays, so they are offered in scene order.
struct FlatScene::Nearest {
    int sphere = -1;
    Vec4 point;
    double distance2 = 0.0;
    void offer(int i, const Vec4& q, const Vec4& origin) {
        const double d2 = distance2Lanes(Lane1{q.x}, Lane1{q.y}, Lane1{q.z}, Lane1{origin.x}, Lane1{origin.y},
                                         Lane1{origin.z}).v;
        if (sphere < 0 || d2 < distance2) {
            sphere = i;
            point = q;
            distance2 = d2;
        }
    }
};

// Out of line, called from traceGroup and the one-ray steps alike: inlined,
// it changes how the compiler lays out traceGroup, for more than it saves.
// What it calls in this file is inlined into it, its search loop too.
TALLIX_NEVER_INLINE TALLIX_FLATTEN bool FlatScene::firstHit(const Ray& ray, const std::uint64_t* among,
                                                            int entered, FirstHit& first) const {
    if (entered >= 0 && nearSets_.nearestAmong(entered, ray, first.sphere, first.point)) return true;
    Nearest nearest;
    forEachCandidate(ray, [&](int i) {
        Vec4 q;
        if (exactHit(i, ray, q)) nearest.offer(i, q, ray.origin);
        return false;
    }, among);
    first = {nearest.sphere, nearest.point};
    return nearest.sphere >= 0;
}

bool FlatScene::nearestOf(const Ray& ray, std::uint64_t candidates, FirstHit& first) const {
    // Every candidate left is nearly always met: the moved spheres' short
    // way (ExactTest) pays here, where a ray searched whole seldom has a
    // candidate to test at all.
    Nearest nearest;
    ExactTest test(ray);
    while (candidates != 0) {
        const int i = lowestBit(candidates);
        candidates &= candidates - 1;
        Vec4 q;
        if (test.hit(spheres_[i], q)) nearest.offer(i, q, ray.origin);
    }
    first = {nearest.sphere, nearest.point};
    return nearest.sphere >= 0;
}

// A hit's own work, worked out before any of its rays is traced: it depends
// on none of them, and the processor can then work on both at once; the
// mirror rays of several hits can be searched side by side. The debug lines
// and the sums keep their order.
struct FlatScene::Shading {
    int hitIndex;
    Vec4 hit, toViewer, normal;
    bool inside;
    double nextIndex;
    Rgb own;
    bool refracts;
    int enters;
    Ray refracted;
    std::size_t lightCount;
    double weight;
    // How many lights the group at hand has.
    std::size_t count;
    LightWork work[kLightsAtATime];
    // Each mirror ray's first hit, and the refracted ray's: sphere
    // kNotSearched until searched, -1 when it meets nothing.
    static constexpr int kNotSearched = -2;
    FirstHit mirrorHit[kLightsAtATime];
    FirstHit refractedHit;
    // The refracted ray's hit's own first step, once taken (inner: null
    // until then; innerLive: false when it lay beyond the cut-off).
    Shading* inner;
    bool innerLive;
};

struct FlatScene::GroupWork {
    // The hits' lights whose specular terms can tell, in the order met:
    // their powers are worked out two at a time where the exponents agree,
    // whatever hit each belongs to.
    struct Term {
        Shading* hit;
        std::size_t light;
    };
    Term terms[kGroup * kLightsAtATime];
    int termCount = 0;
    // The spheres that may block the way to each light from any of the
    // lit hits.
    std::uint64_t mayBlock[kLightsAtATime];
    // The rays that leave the hits and are searched through the bounds (the
    // mirror rays, and the refracted rays out of the spheres refracted
    // into), side by side, in bundles of rays that run nearly alike: the
    // mirror rays of each light, then the refracted rays.
    static constexpr int kBundles = kLightsAtATime + 1;
    static constexpr int kRefracted = kLightsAtATime;
    const Ray* leaving[kBundles][kGroup];
    FirstHit* found[kBundles][kGroup];
    // What each may meet beside what its bundle may: all but the sphere a
    // ray plainly leaves.
    std::uint64_t besides[kBundles][kGroup];
    int searches[kBundles] = {};
    // The union of each bundle's `besides`.
    std::uint64_t anyBesides[kBundles] = {};
    // Whether the mirror rays are traced (within the depth limit).
    bool mirrors = false;
    // Meeting nothing until the search finds a sphere: most are ruled out
    // by their bundle or their bounds, and their hits are then left as they
    // are (not read beyond the sphere).
    void searchLater(int bundle, const Ray& ray, FirstHit& hit, std::uint64_t mayMeet) {
        const int j = searches[bundle]++;
        leaving[bundle][j] = &ray, found[bundle][j] = &hit, besides[bundle][j] = mayMeet;
        anyBesides[bundle] |= mayMeet;
        hit.sphere = -1;
    }
};


namespace {

// Room for a value that every step writes before it reads: left
// uninitialised, as zeroing a hit's hundreds of bytes at every ray costs more
// than the rest of its set-up.
template <class T>
union Uninitialised {
    Uninitialised() {}
    T value;
};

}  // namespace

TALLIX_ALWAYS_INLINE bool FlatScene::beginHit(const Ray& ray, double mediumIndex, int refractions, const FirstHit& met,
                                              Shading& s) const {
    const int hitIndex = met.sphere;
    const Vec4& hit = met.point;
    const Vec4& origin = ray.origin;
    const Vec4& dir = ray.direction;
    s.hitIndex = hitIndex;
    s.hit = hit;

    const PlacedSphere& hitSphere = spheres_[hitIndex];
    const MaterialProps& props = hitSphere.props;
    // Kept as computed also for a ray leaving the material.
    const double ratio = mediumIndex / props.refractiveIndex;
    Vec4 outward;
    unitsByReciprocal(hit - hitSphere.worldCentre, origin - hit, outward, s.toViewer);
    const double c = dot(dir, outward);
    const bool inside = c > 0.0;
    s.inside = inside;
    s.normal = inside ? -outward : outward;
    s.nextIndex = inside ? kOutsideIndex : props.refractiveIndex;

    const Vec4 toReference = limits_.referencePoint - hit;
    if (cutOff_.beyond(dot(toReference, toReference))) return false;

    const HitStart& start = hitStarts_[hitIndex];
    s.own = inside ? Rgb{} : start.ambient;

    s.refracts = false;
    s.enters = -1;
    s.refractedHit.sphere = Shading::kNotSearched;
    s.inner = nullptr;
    // Refraction. c keeps the sign it had against the outward normal.
    if (props.transparency != 0.0 && refractions < kMaxRefractions) {
        Vec4 bent;
        if (refractedDirection(dir, s.normal, c, ratio, bent)) {
            s.refracted = Ray{offsetPoint(hit, kStartOffset, bent), unitByReciprocal(bent)};
            s.refracts = true;
            // Into the sphere, from within a hair of it.
            if (!s.inside && fourLanes_ && dot(bent, bent) * kStartOffset2 <= nearSets_.within2(hitIndex))
                s.enters = hitIndex;
        }
    }

    s.lightCount = s.inside ? 0 : lights_.size();
    s.weight = start.weight;
    return true;
}

// beginHit for four primary hits on one sphere (fourHitStarts), room[0..4).
template <class Room>
TALLIX_ALWAYS_INLINE bool FlatScene::beginFourHits(const Vec4& origin, const Vec4* directions, const FirstHit* met,
                                                   Room* room, bool* shaded, const Vec4& from, double& reach2,
                                                   FourLightsAhead& ahead, FourStarts& lanes) const {
    const int hitIndex = met[0].sphere;
    const PlacedSphere& hitSphere = spheres_[hitIndex];
    const MaterialProps& props = hitSphere.props;
    const double ratio = 1.0 / props.refractiveIndex;
    static_assert(offsetof(Shading, toViewer) == offsetof(Shading, hit) + sizeof(Vec4) &&
                      offsetof(Shading, normal) == offsetof(Shading, toViewer) + sizeof(Vec4) &&
                      sizeof(Room) == sizeof(Shading),
                  "a hit's vectors lie in a row, and the hits' rooms one after the other");
    double reached;
    ahead.pair = sphereLights_.data() + hitIndex * ahead.lights;  // read only where ahead.lights is every light
    ahead.work = offsetof(Shading, work) - offsetof(Shading, hit);
    fourHitStarts(origin, directions, met, hitSphere.worldCentre, limits_.referencePoint, cutOff_, ratio,
                  props.transparency != 0.0 && 0 < kMaxRefractions, nearSets_.within2(hitIndex), &room[0].value.hit,
                  sizeof(Room), offsetof(Shading, refracted) - offsetof(Shading, hit), from, reach2, reached, ahead,
                  lanes);
    endFourStarts([room](int lane) -> Shading& { return room[lane].value; }, hitIndex, lanes, shaded);
    if (lanes.beyond != 0 || lanes.inside != 0 || lights_.empty()) return false;
    reach2 = reached;
    return true;
}

// The rest of beginHit for four hits on sphere hitIndex (at(lane): each
// one's Shading), from their lanes' bits; shaded[lane]: within the cut-off.
template <class At>
TALLIX_ALWAYS_INLINE void FlatScene::endFourStarts(At at, int hitIndex, const FourStarts& lanes, bool* shaded) const {
    const MaterialProps& props = spheres_[hitIndex].props;
    const HitStart& start = hitStarts_[hitIndex];
    // All four within the cut-off and met from one side (nearly always),
    // with that side's constants; from outside, all four refracted into the
    // sphere as well, most often.
    const auto each = [&](auto side) {
        constexpr int kSide = decltype(side)::value;  // 1 outside, 3 outside and into, 2 inside, 0 either
        for (int lane = 0; lane < 4; ++lane) {
            Shading& s = at(lane);
            s.hitIndex = hitIndex;
            const bool inside = kSide == 0 ? (lanes.inside >> lane) & 1 : kSide == 2;
            s.inside = inside;
            s.nextIndex = inside ? kOutsideIndex : props.refractiveIndex;
            shaded[lane] = kSide != 0 || !((lanes.beyond >> lane) & 1);
            if (!shaded[lane]) continue;
            s.own = inside ? Rgb{} : start.ambient;
            s.refracts = kSide == 3 || ((lanes.refracts >> lane) & 1);
            // From within, never into (the enters bit is never set there).
            s.enters = kSide == 3 ? hitIndex : kSide == 2 ? -1 : (lanes.enters >> lane) & 1 ? hitIndex : -1;
            s.refractedHit.sphere = Shading::kNotSearched;
            s.inner = nullptr;
            s.lightCount = inside ? 0 : lights_.size();
            s.weight = start.weight;
        }
    };
    if (lanes.beyond == 0 && lanes.inside == 0 && lanes.refracts == 15 && lanes.enters == 15)
        each(std::integral_constant<int, 3>{});
    else if (lanes.beyond == 0 && lanes.inside == 0)
        each(std::integral_constant<int, 1>{});
    else if (lanes.beyond == 0 && lanes.inside == 15)
        each(std::integral_constant<int, 2>{});
    else
        each(std::integral_constant<int, 0>{});
}

// beginHit for the hits of four refracted rays (outer[lane]'s, into
// inner[lane]) where they meet one sphere from one medium, side by side;
// false, and nothing done, where they do not.
TALLIX_ALWAYS_INLINE bool FlatScene::beginFourInnerHits(Shading* const* outer, Shading* const* inner, int& out,
                                                        std::uint64_t (&mayMeet)[4]) const {
    const int hitIndex = outer[0]->refractedHit.sphere;
    const double medium = outer[0]->nextIndex;
    for (int lane = 1; lane < 4; ++lane)
        if (outer[lane]->refractedHit.sphere != hitIndex ||
            !sameBits(outer[lane]->nextIndex, medium))
            return false;
    const PlacedSphere& hitSphere = spheres_[hitIndex];
    const MaterialProps& props = hitSphere.props;
    const double ratio = medium / props.refractiveIndex;
    const Ray* rays[4];
    const Vec4* points[4];
    Vec4* rows[4];
    for (int lane = 0; lane < 4; ++lane)
        rays[lane] = &outer[lane]->refracted, points[lane] = &outer[lane]->refractedHit.point,
        rows[lane] = &inner[lane]->hit;
    FourStarts lanes;
    fourInnerStarts(rays, points, hitSphere.worldCentre, limits_.referencePoint, cutOff_, ratio,
                    props.transparency != 0.0 && 1 < kMaxRefractions, nearSets_.within2(hitIndex), rows,
                    offsetof(Shading, refracted) - offsetof(Shading, hit), lanes);
    bool live[4];
    endFourStarts([inner](int lane) -> Shading& { return *inner[lane]; }, hitIndex, lanes, live);
    for (int lane = 0; lane < 4; ++lane) outer[lane]->innerLive = live[lane];
    out = lanes.refracts & ~lanes.enters & ~lanes.beyond & 15;
    const std::uint64_t front = hitStarts_[hitIndex].mayBlockInFront;
    for (int lane = 0; lane < 4; ++lane) mayMeet[lane] = (lanes.leaves >> lane) & 1 ? front : ~std::uint64_t{0};
    return true;
}

TALLIX_ALWAYS_INLINE void FlatScene::lightVectors(std::size_t first, std::size_t count, Shading& s,
                                                  double* ways) const {
    // Both lights side by side (a lone light's twice); lights that face
    // away only waste their lanes.
    static_assert(kLightsAtATime == 2, "the lights' vectors are worked out in pairs");
    const Vec4& p0 = lights_[first].position;
    const Vec4& p1 = lights_[first + (count > 1 ? 1 : 0)].position;
    const Vec4 &h = s.hit, &n = s.normal, &v = s.toViewer;
    const LightLanes<Lane2> o =
        lightLanes(Lane2::of(p0.x, p1.x), Lane2::of(p0.y, p1.y), Lane2::of(p0.z, p1.z), Lane2::all(h.x),
                   Lane2::all(h.y), Lane2::all(h.z), Lane2::all(n.x), Lane2::all(n.y), Lane2::all(n.z),
                   Lane2::all(v.x), Lane2::all(v.y), Lane2::all(v.z));
    for (std::size_t k = 0; k < kLightsAtATime; ++k) {
        const auto lane = [k](Lane2 l) { return k == 0 ? l.first() : l.second(); };
        LightWork& w = s.work[k];
        w.secondary = Ray{Vec4::point(lane(o.sx), lane(o.sy), lane(o.sz)),
                          Vec4::direction(lane(o.rx), lane(o.ry), lane(o.rz))};
        w.diffuseCosine = lane(o.cosine);
        w.specularCosine = lane(o.specular);
        w.facing = lane(o.facing);
        w.lightDistance2 = lane(o.distance2);
    }
    if (ways) {
        o.tx.store(ways), o.ty.store(ways + 2), o.tz.store(ways + 4);
        o.ux.store(ways + 6), o.uy.store(ways + 8), o.uz.store(ways + 10);
    }
}

TALLIX_ALWAYS_INLINE void FlatScene::lightGroup(std::size_t first, Shading& s, bool known, GroupWork* group,
                                                int within) const {
    // Local lighting and light-mirror rays, for each light that reaches the
    // point, a few lights at a time. What shade would compute comes from
    // the vectors this step needs anyway: its L is the unit way to the
    // light, its R the mirror ray's direction, and its V the same for every
    // light of this hit.
    const std::size_t count = std::min(s.lightCount - first, kLightsAtATime);
    s.count = count;
    if (count == 0) return;
    // A hit on its own keeps the ways to its lights for its shadow rays.
    double ways[6 * kLightsAtATime];
    if (!known) lightVectors(first, count, s, group ? nullptr : ways);
    const PlacedSphere& hitSphere = spheres_[s.hitIndex];
    // Lit, the hit has every light.
    const SphereLight* pair = &sphereLights_[s.hitIndex * s.lightCount + first];
    const std::uint64_t mayBlockInFront = hitStarts_[s.hitIndex].mayBlockInFront;
    std::size_t raised[kLightsAtATime];
    std::size_t raisedCount = 0;
    for (std::size_t k = 0; k < count; ++k) {
        LightWork& w = s.work[k];
        // A group searches every mirror ray it traces (searchLater).
        if (!group) s.mirrorHit[k].sphere = Shading::kNotSearched;
        w.faces = !(w.facing < 0.0);
        if (!w.faces) continue;
        // A light clearly in front of the surface: the way to it leaves the
        // hit's own sphere, which the exact test cannot then meet. The
        // mirror ray makes the cosine d with the normal that the way to the
        // light makes, and starts off the surface along itself: it leaves
        // that sphere as surely.
        const std::uint64_t own = w.diffuseCosine > kClearlyInFront ? mayBlockInFront : ~std::uint64_t{0};
        // The spheres that may block the way, as known for the hits of a
        // whole group (all, for a hit on its own).
        const std::uint64_t mayBlock = group ? group->mayBlock[k] : ~std::uint64_t{0};
        if (shadowed(static_cast<int>(first + k), s, w, mayBlock, own, group ? nullptr : ways + k, within))
            continue;
        if (group && group->mirrors) group->searchLater(static_cast<int>(k), w.secondary, s.mirrorHit[k], own);
        // The diffuse term, then the specular one where it can tell.
        diffuseTerm(pair[k].factors, w.diffuseCosine, w.lit);
        if (pair[k].negligible.holdsAt(hitSphere.specularBound, w.diffuseCosine, w.specularCosine)) continue;
        if (group)
            group->terms[group->termCount++] = {&s, first + k};
        else
            raised[raisedCount++] = k;
    }
    if (raisedCount > 0) addSpeculars(first, s, raised, raisedCount);
}

TALLIX_ALWAYS_INLINE void FlatScene::lightsOfFour(Shading* const* hits, int lanes, const FourLit* bits,
                                                  GroupWork& group) const {
    // lightGroup's steps, a light at a time for the four hits (faces and
    // blocked written in the lanes): every hit's mirror ray toward a light
    // joins that light's bundle in the hits' order, as there; the specular
    // terms are left in the hits' order.
    const std::size_t count = lights_.size();
    const int sphere = hits[0]->hitIndex;
    const std::uint64_t mayBlockInFront = hitStarts_[sphere].mayBlockInFront;
    const SpecularBound& bound = spheres_[sphere].specularBound;
    const SphereLight* pair = &sphereLights_[sphere * count];
    int raised[kLightsAtATime] = {};
    // Each light's steps with its index known, so that its fields are found
    // at fixed offsets, for `width` lanes.
    const auto light = [&](auto index, auto width) {
        constexpr std::size_t k = decltype(index)::value;
        const int every = (1 << width) - 1;
        const FourLit& b = bits[k];
        int reach = b.faces & every;
        // shadowed's first tests, for the four: none of the spheres that may
        // block the way from the group's hits, or none but the hits' own
        // sphere where the light lies clearly in front.
        const std::uint64_t mayBlock = group.mayBlock[k];
        const int askShadowed = mayBlock == 0 ? 0 : (mayBlock & mayBlockInFront) == 0 ? reach & ~b.clear : reach;
        for (int left = askShadowed; left != 0; left &= left - 1) {
            const int lane = lowestBit(static_cast<std::uint64_t>(left));
            Shading& s = *hits[lane];
            const std::uint64_t own = ((b.clear >> lane) & 1) != 0 ? mayBlockInFront : ~std::uint64_t{0};
            if (shadowed(static_cast<int>(k), s, s.work[k], mayBlock, own)) reach &= ~(1 << lane);
        }
        if (group.mirrors)
            for (int lane = 0; lane < width; ++lane)
                if ((reach >> lane) & 1)
                    group.searchLater(static_cast<int>(k), hits[lane]->work[k].secondary, hits[lane]->mirrorHit[k],
                                      ((b.clear >> lane) & 1) != 0 ? mayBlockInFront : ~std::uint64_t{0});
        // The specular term where it can tell: the lanes' quick step
        // settles most.
        for (int left = reach & ~b.negligible; left != 0; left &= left - 1) {
            const int lane = lowestBit(static_cast<std::uint64_t>(left));
            const LightWork& w = hits[lane]->work[k];
            if (!pair[k].negligible.holds(w.diffuseCosine, bound.powerAtMost(w.specularCosine))) raised[k] |= 1 << lane;
        }
    };
    // A whole set of four toward two lights (the most a group has), its
    // width known too.
    if (lanes == 4 && count == 2) {
        const std::integral_constant<int, 4> four;
        light(std::integral_constant<std::size_t, 0>{}, four);
        light(std::integral_constant<std::size_t, 1>{}, four);
    } else {
        light(std::integral_constant<std::size_t, 0>{}, lanes);
        if (count > 1) light(std::integral_constant<std::size_t, 1>{}, lanes);
    }
    const int anyRaised = raised[0] | raised[1];
    for (int left = anyRaised; left != 0; left &= left - 1) {
        const int lane = lowestBit(static_cast<std::uint64_t>(left));
        for (std::size_t k = 0; k < count; ++k)
            if ((raised[k] >> lane) & 1) group.terms[group.termCount++] = {hits[lane], k};
    }
}

TALLIX_ALWAYS_INLINE bool FlatScene::shadowed(int light, const Shading& s, LightWork& w, std::uint64_t groupMayBlock,
                                              std::uint64_t own, const double* way, int within) const {
    // The first sphere in scene order that blocks the light decides the
    // debug line.
    const int hitIndex = s.hitIndex;
    if (groupMayBlock == 0) {
        w.blocked = false;
        return false;
    }
    if ((groupMayBlock & own) == 0) {
        w.blocked = false;
        return false;
    }
    // The way to the light again, as lightLanes made it, where it was not
    // kept: few lights need it.
    const Vec4 toLight = way ? Vec4::direction(way[0], way[2], way[4]) : lights_[light].position - s.hit;
    const Vec4 lu = way ? Vec4::direction(way[6], way[8], way[10]) : unitByReciprocal(toLight);
    const Ray shadowRay{offsetPoint(s.hit, kStartOffset, toLight), lu};
    const double lightDistance2 = w.lightDistance2;
    std::uint64_t mayBlock;
    const bool narrowed = lightCones_.covers() &&
                          lightCones_.candidatesFrom(light, hitIndex, lu, lightDistance2, mayBlock);
    if (narrowed) mayBlock &= own & groupMayBlock;
    // A hit met within sphere `within` (the core) from inside it: where the
    // core surely blocks the way, with no debug line to write, the way needs
    // no test.
    if (within >= 0 && within < 64 && (!narrowed || ((mayBlock >> within) & 1) != 0) &&
        holdsShadow(hitStarts_[within].hold, spheres_[within].worldCentre, shadowRay.origin,
                    static_cast<std::size_t>(light)) &&
        !traceLog()) {
        w.blocked = true;
        return true;
    }
    w.blocked = (!narrowed || mayBlock != 0) &&
                blockerOf(shadowRay, s.hit, lightDistance2, narrowed ? &mayBlock : nullptr, w.blocker);
    if (w.blocked) w.shadowStart = shadowRay.origin;
    return w.blocked;
}

TALLIX_ALWAYS_INLINE void FlatScene::addSpeculars(std::size_t first, Shading& s, const std::size_t* raised,
                                                  std::size_t raisedCount) const {
    // The Phong powers of those lights side by side (a lone one's twice).
    const MaterialProps& props = spheres_[s.hitIndex].props;
    const SphereLight* pair = &sphereLights_[s.hitIndex * lights_.size() + first];
    LightWork* work = s.work;
    const std::size_t a = raised[0], b = raised[raisedCount - 1];
    double power[kLightsAtATime];
    if (raisedCount > 1)
        specularPowers(work[a].specularCosine, work[b].specularCosine, props.shininess, power[a], power[b]);
    else
        power[a] = specularPower(work[a].specularCosine, props.shininess);
    for (std::size_t j = 0; j < raisedCount; ++j)
        phongAddSpecular(pair[raised[j]].factors, power[raised[j]], work[raised[j]].lit);
}

TALLIX_ALWAYS_INLINE void FlatScene::addSpecularsLater(const GroupWork& group) const {
    const std::size_t lights = lights_.size();
    const int count = group.termCount;
    for (int i = 0; i < count;) {
        const GroupWork::Term& a = group.terms[i];
        const double shininess = spheres_[a.hit->hitIndex].props.shininess;
        LightWork& wa = a.hit->work[a.light % kLightsAtATime];
        const PhongFactors& fa = sphereLights_[a.hit->hitIndex * lights + a.light].factors;
        if (i + 1 < count && spheres_[group.terms[i + 1].hit->hitIndex].props.shininess == shininess) {
            const GroupWork::Term& b = group.terms[i + 1];
            LightWork& wb = b.hit->work[b.light % kLightsAtATime];
            double pa, pb;
            specularPowers(wa.specularCosine, wb.specularCosine, shininess, pa, pb);
            phongAddSpecular(fa, pa, wa.lit);
            phongAddSpecular(sphereLights_[b.hit->hitIndex * lights + b.light].factors, pb, wb.lit);
            i += 2;
        } else {
            phongAddSpecular(fa, specularPower(wa.specularCosine, shininess), wa.lit);
            ++i;
        }
    }
}

TALLIX_ALWAYS_INLINE void FlatScene::traceRefractedRay(Shading& s, int depth, int refractions, Rgb& brought) const {
    // Searched here: the many rays that meet nothing cost no call.
    FirstHit& next = s.refractedHit;
    const bool meets =
        next.sphere != Shading::kNotSearched ? next.sphere >= 0 : firstHit(s.refracted, nullptr, s.enters, next);
    if (meets) traceRay(s.refracted, s.nextIndex, brought, depth, refractions + 1, next);
}

TALLIX_ALWAYS_INLINE void FlatScene::traceRefracted(Shading& s, int depth, int refractions) const {
    Rgb brought{};
    if (s.inner) {
        Shading& in = *s.inner;
        if (s.innerLive && in.lightCount == 0) {
            // Where the ray leaves the material, inside it and so lit by
            // no light: traceHit's steps, of which only the refracted
            // ray's are left.
            in.count = 0;
            if (in.refracts) {
                Rgb out{};
                traceRefractedRay(in, depth, refractions + 1, out);
                addRefracted(in, out);
            }
            endHit(in, brought);
        } else if (s.innerLive) {
            traceHit(in, brought, depth, refractions + 1, s.hitIndex);
        }
    } else {
        traceRefractedRay(s, depth, refractions, brought);
    }
    addRefracted(s, brought);
}

TALLIX_ALWAYS_INLINE void FlatScene::addRefracted(Shading& s, const Rgb& brought) const {
    addScaled(s.own, hitStarts_[s.hitIndex].transparency, brought);
}

TALLIX_ALWAYS_INLINE void FlatScene::endLightGroup(Shading& s, int depth) const {
    for (std::size_t k = 0; k < s.count; ++k) {
        const LightWork& w = s.work[k];
        if (!lightsTheHit(w)) continue;
        addScaled(s.own, kLightWeight, w.lit);
        Rgb brought{};
        if (depth + 1 <= limits_.depthLimit) {
            FirstHit& next = s.mirrorHit[k];
            const bool meets = next.sphere != Shading::kNotSearched ? next.sphere >= 0
                                                                     : firstHit(w.secondary, nullptr, -1, next);
            if (meets)
                traceRay(w.secondary, s.nextIndex, brought, depth + 1, 0, next);
        }
        addScaled(s.own, s.weight, brought);
    }
}

// Inlined into traceRay too: a hit traced on its own then costs one call.
TALLIX_ALWAYS_INLINE void FlatScene::hitSteps(Shading& s, Rgb& colour, int depth, int refractions,
                                              int within) const {
    for (std::size_t first = 0; first == 0 || first < s.lightCount; first += kLightsAtATime) {
        lightGroup(first, s, false, nullptr, within);
        if (first == 0 && s.refracts) traceRefracted(s, depth, refractions);
        endLightGroup(s, depth);
    }
    endHit(s, colour);
}

TALLIX_ALWAYS_INLINE void FlatScene::endGroupLights(Shading& s, int depth, bool mirrors) const {
    // What a mirror ray that brings nothing adds: the weight times zero.
    const double nothing = s.weight * 0.0;
    for (std::size_t k = 0; k < s.count; ++k) {
        const LightWork& w = s.work[k];
        if (!lightsTheHit(w)) continue;
        if (mirrors && s.mirrorHit[k].sphere >= 0) {
            addScaled(s.own, kLightWeight, w.lit);
            Rgb brought{};
            traceRay(w.secondary, s.nextIndex, brought, depth + 1, 0, s.mirrorHit[k]);
            addScaled(s.own, s.weight, brought);
            continue;
        }
        // Both of endLightGroup's sums, nothing brought.
        ((Lane2::load(&s.own[0]) + Lane2::all(kLightWeight) * Lane2::load(&w.lit[0])) + Lane2::all(nothing))
            .store(&s.own[0]);
        s.own[2] = (s.own[2] + kLightWeight * w.lit[2]) + nothing;
    }
}

TALLIX_ALWAYS_INLINE void FlatScene::endHit(const Shading& s, Rgb& colour) const {
    // addClamped, the first two components side by side; a NaN sum stays,
    // as there. Its debug lines, in component order, only for a hit that
    // has any.
    const Lane2 own = Lane2::load(&s.own[0]), clamp = Lane2::all(kClamp);
    const Lane2 sum = Lane2::load(&colour[0]) + own;
    select(sum > clamp, clamp, sum).store(&colour[0]);
    colour[2] = colour[2] + s.own[2];
    if (colour[2] > kClamp) colour[2] = kClamp;
    if (!none(own < Lane2::all(0.0)) || s.own[2] < 0.0)
        for (int i = 0; i < 3; ++i)
            if (s.own[i] < 0.0) logNegativeTerm(s.own[i]);
}

void FlatScene::traceRay(const Ray& ray, double mediumIndex, Rgb& colour, int depth, int refractions,
                         const FirstHit& first) const {
    if (depth > limits_.depthLimit) return;
    Uninitialised<Shading> room;
    Shading& s = room.value;
    if (!beginHit(ray, mediumIndex, refractions, first, s)) return;
    hitSteps(s, colour, depth, refractions);
}

void FlatScene::traceHit(Shading& s, Rgb& colour, int depth, int refractions, int within) const {
    hitSteps(s, colour, depth, refractions, within);
}

void FlatScene::traceGroup(const Vec4& origin, const Vec4* directions, int count, Rgb* colours, int depth,
                           const FirstHit* first) const {
    // One group of lights, so that every hit's mirror rays are known before
    // the first is traced; the bounds' runs, for the side-by-side search.
    if (lights_.size() > kLightsAtATime || !bounds_.walksRunsOfFour() || depth > limits_.depthLimit) {
        for (int member = 0; member < count; ++member)
            if (first[member].sphere >= 0)
                traceFrom({origin, directions[member]}, 1.0, colours[member], depth, first[member]);
        return;
    }
    Uninitialised<Shading> room[kGroup], innerRoom[kGroup];
    bool shaded[kGroup];
    GroupWork work;
    work.mirrors = depth + 1 <= limits_.depthLimit;
    // The lit hits (outside every material), in order; the others have no
    // group of lights.
    Shading* lit[kGroup];
    int litCount = 0;
    // The ways to each light from all the lit hits, bounded together.
    const Vec4* centre = nullptr;
    double reach2 = 0.0;
    // The refracted rays, and the first step at what they meet: inside the
    // sphere, that is where a ray leaves it. Their searches, one after the
    // other, do not wait for each other. Those into one sphere (the frame's
    // core) are searched four at a time, below; a ray that does not meet it,
    // as any other.
    Shading* into[kGroup];
    int intoCount = 0, entered = -1;
    int refracting[kGroup];
    int refractingCount = 0;
    int hits = 0, lastHit = 0;
    // A hit set up within the cut-off (member's): into the lit hits, in
    // order, and the group's reach, unless it has no lights; its refracted
    // ray into those searched four at a time, or searched now.
    const auto refractHit = [&](int member) {
        Shading& h = room[member].value;
        ++hits, lastHit = member;
        if (!h.refracts) return;
        refracting[refractingCount++] = member;
        if (h.enters >= 0 && (entered < 0 || h.enters == entered)) {
            entered = h.enters;
            into[intoCount++] = &h;
        } else {
            firstHit(h.refracted, nullptr, h.enters, h.refractedHit);
        }
    };
    const auto lightHit = [&](Shading& h) {
        if (h.lightCount == 0) {
            h.count = 0;
        } else {
            lit[litCount++] = &h;
            if (!centre) centre = &h.hit;
            const Vec4 off = h.hit - *centre;
            const double d2 = dot(off, off);
            reach2 = d2 <= reach2 ? reach2 : d2;  // NaN is kept
        }
    };
    // The lit hits' light work in sets of four (litBits[k]: the k-th set's
    // bits). Where four hits set up side by side are lit and begin a set,
    // their set-up has done it too (bit k of litAhead), its lanes at hand.
    FourLit litBits[kGroup / 4][kLightsAtATime];
    int litAhead = 0;
    const int lights = static_cast<int>(lights_.size());
    FourLightsAhead ahead{};
    if (lights > 0) ahead.first = &lights_[0].position, ahead.second = &lights_[lights > 1 ? 1 : 0].position;
    // Four neighbours on one sphere (nearly all) take their first steps
    // side by side.
    for (int member = 0; member < count;) {
        const int sphere = first[member].sphere;
        if (fourLanes_ && member + 4 <= count && sphere >= 0 && first[member + 1].sphere == sphere &&
            first[member + 2].sphere == sphere && first[member + 3].sphere == sphere) {
            const bool aligned = (litCount & 3) == 0;
            ahead.lights = aligned ? lights : 0;
            ahead.bits = litBits[litCount >> 2];
            FourStarts lanes;
            if (beginFourHits(origin, directions + member, first + member, room + member, shaded + member,
                              centre ? *centre : first[member].point, reach2, ahead, lanes)) {
                Uninitialised<Shading>* const four = room + member;
                if (!centre) centre = &four[0].value.hit;
                for (int lane = 0; lane < 4; ++lane)
                    four[lane].value.count = static_cast<std::size_t>(lights), lit[litCount + lane] = &four[lane].value;
                litAhead |= int{aligned} << (litCount >> 2);
                litCount += 4;
                // All four refracted into their sphere (nearly always), from
                // their lanes' bits.
                if (lanes.refracts == 15 && lanes.enters == 15 && (entered < 0 || entered == sphere)) {
                    entered = sphere;
                    for (int lane = 0; lane < 4; ++lane)
                        refracting[refractingCount + lane] = member + lane, into[intoCount + lane] = &four[lane].value;
                    refractingCount += 4, intoCount += 4;
                    hits += 4, lastHit = member + 3;
                } else {
                    for (int lane = 0; lane < 4; ++lane) refractHit(member + lane);
                }
            } else {
                for (int lane = 0; lane < 4; ++lane)
                    if (shaded[member + lane]) lightHit(room[member + lane].value), refractHit(member + lane);
            }
            member += 4;
        } else {
            shaded[member] = sphere >= 0 && beginHit({origin, directions[member]}, 1.0, 0, first[member],
                                                     room[member].value);
            if (shaded[member]) lightHit(room[member].value), refractHit(member);
            ++member;
        }
    }
    if (hits == 0) return;
    if (hits == 1) {
        // Alone, as traceFrom would trace it.
        traceHit(room[lastHit].value, colours[lastHit], depth, 0);
        return;
    }
    if (centre) {
        const RayBundles::Masks both =
            lights_.size() == 2
                ? rayBundles_.mayBlockWaysTo(lights_[0].position, lights_[1].position, *centre, std::sqrt(reach2))
                : RayBundles::Masks{rayBundles_.mayBlockWayTo(lights_[0].position, *centre, std::sqrt(reach2)), 0};
        static_assert(kLightsAtATime == 2, "a mask for each of the group's lights");
        work.mayBlock[0] = both[0], work.mayBlock[1] = both[1];  // the second unread for one light
    }
    // The lit hits' work toward the lights, four hits side by side.
    const bool vectorsKnown = fourLanes_ && !lights_.empty();
    if (vectorsKnown) {
        // Each hit's point, way to the viewer and normal, in a row.
        static_assert(offsetof(Shading, toViewer) == offsetof(Shading, hit) + sizeof(Vec4) &&
                          offsetof(Shading, normal) == offsetof(Shading, toViewer) + sizeof(Vec4),
                      "a hit's vectors lie in a row");
        const Vec4* points[4];
        LightWork* out[4];
        LightWork unread[kLightsAtATime];
        const Vec4& second = lights_[lights > 1 ? 1 : 0].position;
        for (int i = 0; i < litCount; i += 4) {
            // A last set of fewer than four repeats its first hit into work
            // that is not read.
            const int lanes = std::min(4, litCount - i);
            FourLit* bits = litBits[i >> 2];
            bool one = true;
            if (!((litAhead >> (i >> 2)) & 1)) {
                for (int lane = 0; lane < 4; ++lane) {
                    Shading& h = *lit[i + (lane < lanes ? lane : 0)];
                    points[lane] = &h.hit, out[lane] = lane < lanes ? h.work : unread;
                }
                // Hits on one sphere (nearly all) are lit in the lanes too.
                const int sphere = lit[i]->hitIndex;
                for (int lane = 1; lane < lanes; ++lane) one = one && lit[i + lane]->hitIndex == sphere;
                const SphereLight* pair = one ? &sphereLights_[sphere * lights_.size()] : nullptr;
                fourLightVectors(lights_[0].position, second, lights, points, out, pair, bits);
                if (one)
                    for (int lane = 0; lane < lanes; ++lane) lit[i + lane]->count = static_cast<std::size_t>(lights);
            }
            if (one) {
                lightsOfFour(lit + i, lanes, bits, work);
            } else {
                for (int lane = 0; lane < lanes; ++lane) lightGroup(0, *lit[i + lane], true, &work);
            }
        }
    } else {
        for (int i = 0; i < litCount; ++i) lightGroup(0, *lit[i], false, &work);
    }
    addSpecularsLater(work);
    for (int m = 0; m < intoCount; m += 4) {
        const int n = std::min(4, intoCount - m);
        // Past the count, the first again (its lanes repeat its ray).
        const Ray* rays[4];
        int* index[4];
        Vec4* point[4];
        for (int j = 0; j < 4; ++j) {
            FirstHit& hit = into[m + (j < n ? j : 0)]->refractedHit;
            rays[j] = &into[m + (j < n ? j : 0)]->refracted, index[j] = &hit.sphere, point[j] = &hit.point;
        }
        const unsigned settled = nearSets_.nearestAmongOfFour(entered, rays, n, index, point);
        if (settled == (1u << n) - 1) continue;
        for (int j = 0; j < n; ++j)
            if (!((settled >> j) & 1)) firstHit(*rays[j], nullptr, -1, into[m + j]->refractedHit);
    }
    // The refracted rays that meet something; four on one sphere take their
    // first steps there side by side.
    Shading* outer[kGroup];
    Shading* inner[kGroup];
    int meeting = 0;
    for (int i = 0; i < refractingCount; ++i) {
        const int member = refracting[i];
        Shading& h = room[member].value;
        if (h.refractedHit.sphere < 0) continue;
        outer[meeting] = &h, inner[meeting] = &innerRoom[member].value;
        h.inner = inner[meeting++];
    }
    for (int i = 0; i < meeting; ++i) {
        int out;
        std::uint64_t mayMeet[4];
        if (fourLanes_ && i + 4 <= meeting && beginFourInnerHits(outer + i, inner + i, out, mayMeet)) {
            for (int lane = 0; lane < 4; ++lane) {
                Shading& in = *inner[i + lane];
                if ((out >> lane) & 1)
                    work.searchLater(GroupWork::kRefracted, in.refracted, in.refractedHit, mayMeet[lane]);
            }
            i += 3;
            continue;
        }
        Shading& h = *outer[i];
        Shading& in = *h.inner;
        h.innerLive = beginHit(h.refracted, h.nextIndex, 1, h.refractedHit, in);
        if (h.innerLive && in.refracts && in.enters < 0) {
            // Out of the sphere it leaves, clearly in front of the surface
            // (whose normal faces inward there): a ray bent on its way out
            // keeps unit length, so it starts off the surface along itself
            // as a mirror ray does, and as surely misses that sphere.
            const bool leaves = in.inside && -dot(in.refracted.direction, in.normal) > kClearlyInFront;
            work.searchLater(GroupWork::kRefracted, in.refracted, in.refractedHit,
                             leaves ? hitStarts_[in.hitIndex].mayBlockInFront : ~std::uint64_t{0});
        }
    }
    const std::uint64_t everySphere =
        spheres_.size() >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << spheres_.size()) - 1;
    for (int bundle = 0; bundle < GroupWork::kBundles; ++bundle) {
        const int end = work.searches[bundle];
        if (end == 0) continue;
        const Ray* const* rays = work.leaving[bundle];
        FirstHit* const* met = work.found[bundle];
        const std::uint64_t* may = work.besides[bundle];
        const std::uint64_t mayMeet = mirrorBundlesPay_ ? rayBundles_.mayMeet(rays, end) : everySphere;
        const std::uint64_t any = work.anyBesides[bundle] & mayMeet;
        if (any == 0) continue;
        // Few enough for every quad to test them one by one.
        const bool few = bitCount(any) <= kMostSpheresTestedAlone;
        for (int m = 0; m < end; m += 4) {
            const int n = std::min(4, end - m);
            std::uint64_t quad = 0;
            for (int j = 0; j < n; ++j) quad |= may[m + j];
            quad &= mayMeet;
            if (quad == 0) continue;
            std::uint64_t candidates[4];
            if (few || bitCount(quad) <= kMostSpheresTestedAlone)
                bounds_.lineCandidatesOfFour(rays + m, n, quad, candidates);
            else
                bounds_.runCandidatesOfFour(rays + m, n, candidates);
            for (int j = 0; j < n; ++j) {
                const std::uint64_t left = candidates[j] & may[m + j] & mayMeet;
                if (left != 0) nearestOf(*rays[m + j], left, *met[m + j]);
            }
        }
    }
    for (int member = 0; member < count; ++member) {
        if (!shaded[member]) continue;
        Shading& h = room[member].value;
        if (h.refracts) traceRefracted(h, depth, 0);
        endGroupLights(h, depth, work.mirrors);
        endHit(h, colours[member]);
    }
}

}  // namespace tallix
