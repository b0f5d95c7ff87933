#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "math/lanes.h"
#include "math/vec4.h"
#include "scene/ray.h"

namespace tallix {

// Which spheres some ray of a bundle may meet, for all its rays at once: a
// ball about the rays' origins and a cone about their directions. The mirror
// rays of neighbouring hits start close together and run nearly alike, and
// nearly all of them meet nothing; one test per sphere then rules out the
// spheres for every ray of the bundle.
//
// A ray from within ro of the ball's centre O that meets a sphere (C, r)
// runs, moved to start at O, into the sphere (C, r + ro); seen from O that
// sphere fills the cone of half angle asin((r + ro) / |C - O|) about C - O,
// and the ray's direction lies within the bundle's half angle of its axis.
// A sphere whose direction from O lies farther from the axis than both
// angles together is met by no ray of the bundle. The bound is widened far
// beyond the rounding of the rays and the exact test; spheres without a
// finite, positive radius, and every sphere for a bundle with NaN or spread
// too wide, are kept.
class RayBundles {
public:
    // The spheres in scene order (at most 64), as placed in the world.
    RayBundles(const std::vector<Vec4>& centres, const std::vector<double>& radii,
               bool fourLanes = fourLanesAvailable());

    // Bit k: sphere k may be met by one of the `count` rays.
    std::uint64_t mayMeet(const Ray* const* rays, int count) const;
    // The same for the shadow rays toward `light` from points within
    // `reach` of `centre`, each starting 1e-4 of its way toward the light.
    std::uint64_t mayBlockWayTo(const Vec4& light, const Vec4& centre, double reach) const;
    // The same for the ways to two lights at once, a mask each: both
    // bundles about one ball, so that each sphere's way from its centre and
    // its reach are worked out once for both.
    using Masks = std::array<std::uint64_t, 2>;
    Masks mayBlockWaysTo(const Vec4& first, const Vec4& second, const Vec4& centre, double reach) const;

    // Wider bundles than this (cosine of the half angle) keep every sphere.
    static constexpr double kWidestCosine = 0.2;
    // Up to this many spheres are tested in one pass, more by runs.
    static constexpr int kMostSpheresInOnePass = 16;

    struct Bundle;
    struct RayBox;

private:
    // The tests two spheres at a time, where there are no four lanes.
    std::uint64_t mayMeet(Bundle& b) const;
    // mayMeet with the rays' box in two lanes of four a ray, and
    // mayBlockWayTo, with the tests four spheres at a time, all in one
    // (ray_bundle_avx.cpp).
    std::uint64_t mayMeetOfFour(const Ray* const* rays, int count) const;
    std::uint64_t mayBlockWayToOfFour(const Vec4& light, const Vec4& centre, double reach) const;
    std::uint64_t keptOfFour(Bundle& b) const;
    Masks mayBlockWaysToOfFour(const Vec4& first, const Vec4& second, const Vec4& centre, double reach) const;
    // Both bundles of a pair about one centre, with one reach, or each
    // alone where one keeps every sphere; `made` tells which were made.
    void keptEach(Bundle (&b)[2], const bool made[2], std::uint64_t out[2]) const;
    void keptEachOfFour(Bundle (&b)[2], const bool made[2], std::uint64_t out[2]) const;
    void keptByRunsEach(const Bundle (&b)[2], std::uint64_t out[2]) const;
    // The spheres that the bundle cannot meet, four at a time
    // (ray_bundle_avx.cpp) or two.
    std::uint64_t ruledOutFour(const Bundle& b) const;
    std::uint64_t ruledOutTwo(const Bundle& b) const;
    // The spheres that the bundle may meet, among many, four at a time: the
    // runs' bounds first, then the members of the runs it may meet.
    std::uint64_t keptByRuns(const Bundle& b) const;
    void cutIntoRuns(const std::vector<Vec4>& centres, const std::vector<double>& radii);

    int count_;
    std::uint64_t alwaysKept_ = 0;
    std::uint64_t all_;  // a bit for each sphere
    // Four spheres' centres, radii and shares of the margin, side by side.
    struct FourSpheres {
        double x[4], y[4], z[4], r[4], scale[4];
    };
    // The spheres, four to a block, the last padded with spheres no bundle
    // keeps.
    std::vector<FourSpheres> fours_;
    // Runs of up to four spheres next to each other in scene order (the
    // frame's stacks of beads), each bounded by a sphere, padded to a
    // multiple of four: in blocks of four runs, their bounds, where they
    // start and how many members (a lone sphere is its own bound); and each
    // run's members, four slots a run. Blocks, so that a walk reads them
    // from two base pointers.
    struct Runs {
        struct Four {
            double cx[4], cy[4], cz[4], r[4], scale[4];
            int first[4], count[4];
        };
        std::vector<Four> four;
        std::vector<FourSpheres> members;  // per run (a padding run's are never read)
    };
    Runs runs_;
    bool byRuns_ = false;
    bool fourLanes_;
};

// The bundle, as the lanes read it.
struct RayBundles::Bundle {
    double ox, oy, oz;  // a centre of the origins
    double reach;       // the origins' reach about it, widened
    double ax, ay, az;  // the unit axis
    double cosine, sine;  // of the half angle, widened
    double cosine2;       // cosine², narrowed again
    double scale;       // the bundle's share of the margin
};

// The box of the rays' origins and directions, each ray read as the eight
// values of its two vectors (origin, then direction), kWidth at a time, and
// by component its middle and squared half extent; also the sum of all the
// values, which is not finite where one of them is NaN (the box's
// comparisons pass NaN by) or infinite.
struct RayBundles::RayBox {
    double middle[8], half2[8], sum[4];
};
template <class L>
inline void boxOfRays(const Ray* const* rays, int count, RayBundles::RayBox& box) {
    static_assert(sizeof(Ray) == 8 * sizeof(double), "a ray is its eight values in a row");
    constexpr int kParts = 8 / L::kWidth, kOrigin = 4 / L::kWidth;
    L low[kParts], high[kParts], total[kParts];
    for (int p = 0; p < kParts; ++p) low[p] = high[p] = total[p] = L::load(&rays[0]->origin.x + p * L::kWidth);
    // Two rays a turn: the loop's own steps were a third of its work.
#pragma GCC unroll 2
    for (int j = 1; j < count; ++j) {
        const double* values = &rays[j]->origin.x;
        for (int p = 0; p < kParts; ++p) {
            const L x = L::load(values + p * L::kWidth);
            low[p] = lowest(x, low[p]);
            high[p] = highest(x, high[p]);
            total[p] = total[p] + x;
        }
    }
    const L half = L::all(0.5);
    for (int p = 0; p < kParts; ++p) {
        const L extent = (high[p] - low[p]) * half;
        ((low[p] + high[p]) * half).store(box.middle + p * L::kWidth);
        (extent * extent).store(box.half2 + p * L::kWidth);
    }
    for (int p = 0; p < kOrigin; ++p) (total[p] + total[p + kOrigin]).store(box.sum + p * L::kWidth);
}

// The bundle of `count` rays (at least one), from their box: false where it
// keeps every sphere (spread too wide, NaN or infinite values). The ball
// about the origins is the box's middle and half diagonal. Every direction
// lies within the directions' box's half diagonal e of its middle m, so
// within the angle of sine e / |m| about m, whatever its length.
template <class L>
inline bool bundleOfRays(const Ray* const* rays, int count, RayBundles::Bundle& b) {
    RayBundles::RayBox box;
    boxOfRays<L>(rays, count, box);
    const double half2 = box.half2[0] + box.half2[1] + box.half2[2];
    const double spread2 = box.half2[4] + box.half2[5] + box.half2[6];
    const Vec4 middle = Vec4::direction(box.middle[4], box.middle[5], box.middle[6]);
    const double length2 = dot(middle, middle), length = std::sqrt(length2);
    const double sine2 = spread2 / length2;
    b.ox = box.middle[0], b.oy = box.middle[1], b.oz = box.middle[2];
    b.reach = std::sqrt(half2) * (1.0 + 1e-9);
    b.ax = middle.x / length, b.ay = middle.y / length, b.az = middle.z / length;
    const double cosine = std::sqrt(std::max(0.0, 1.0 - sine2));
    b.cosine = cosine - 1e-9;
    b.sine = std::sqrt(sine2) + 1e-9;
    b.scale = 1.0 + std::sqrt(b.ox * b.ox + b.oy * b.oy + b.oz * b.oz) + b.reach;
    // NaN fails these as well.
    return sine2 <= 1.0 - RayBundles::kWidestCosine * RayBundles::kWidestCosine && std::isfinite(b.scale) &&
           std::isfinite(box.sum[0] + box.sum[1] + box.sum[2]) && std::isfinite(b.ax + b.ay + b.az);
}

// The bundle of the shadow rays toward `light` from points within `reach`
// of `centre`: false where it keeps every sphere. Every shadow ray runs from
// its point through the light: seen from the light, within asin(reach /
// distance) of the way to the centre. Its start lies up to 1e-4 of its way
// further on. (Over the lanes of the tests that follow it only so that the
// four-lane code has a copy of its own.)
template <class L>
inline bool bundleOfWay(const Vec4& light, const Vec4& centre, double reach, RayBundles::Bundle& b) {
    const Vec4 way = light - centre;
    const double distance = std::sqrt(dot(way, way));
    const double sine = reach / distance;
    const Vec4 axis = unitByReciprocal(way);
    b.ox = centre.x, b.oy = centre.y, b.oz = centre.z;
    b.reach = (reach + 1e-4 * (distance + reach)) * (1.0 + 1e-9);
    b.ax = axis.x, b.ay = axis.y, b.az = axis.z;
    b.cosine = std::sqrt(1.0 - sine * sine) - 1e-9;
    b.sine = sine + 1e-9;
    b.scale = 1.0 + std::sqrt(dot(centre, centre)) + b.reach;
    // NaN fails these as well.
    return b.cosine >= RayBundles::kWidestCosine && std::isfinite(b.scale) && std::isfinite(distance) &&
           std::isfinite(axis.x + axis.y + axis.z) && sine >= 0.0;
}

// The wider of two bundles' balls about one centre, for both. (Over the
// lanes of the tests that follow only so that the four-lane code has a copy
// of its own.)
template <class L>
inline void shareBall(RayBundles::Bundle& a, RayBundles::Bundle& b) {
    const double reach = std::max(a.reach, b.reach), scale = std::max(a.scale, b.scale);
    a.reach = b.reach = reach, a.scale = b.scale = scale;
}

// The test, written once over the lanes: the spheres (centre, radius and
// own share of the margin) that no ray of the bundle can meet. With v the
// way from O to the centre and R the widened radius, the sphere fills the
// angle a (sin a = R / |v|) about v; the rays lie within t of the axis; the
// sphere is ruled out where the angle of v and the axis exceeds t + a:
// v · axis < |v| cos(t + a) = cos t sqrt(|v|² - R²) - sin t R, tested
// without the square root, whose wait would cost more than the test saves.
// NaN rules nothing out.
template <class L>
inline typename L::Mask bundleRulesOut(const RayBundles::Bundle& b, L cx, L cy, L cz, L r, L ownScale) {
    const L vx = cx - L::all(b.ox), vy = cy - L::all(b.oy), vz = cz - L::all(b.oz);
    const L dist2 = vx * vx + vy * vy + vz * vz;
    // |v| is at most the two scales.
    const L slack = L::all(1e-9) * (ownScale + L::all(b.scale));
    const L reach = r + L::all(b.reach) + slack;
    const L beside2 = dist2 - reach * reach;
    // along + sin t R < cos t sqrt(beside2), with cos t > 0.
    const L x = vx * L::all(b.ax) + vy * L::all(b.ay) + vz * L::all(b.az) + L::all(b.sine) * reach + slack;
    const L zero = L::all(0.0);
    return (beside2 > zero) & ((zero > x) | (L::all(b.cosine2) * beside2 > x * x));
}

// The same for two bundles about one ball (shareBall): the way to each
// sphere and its reach once for both.
template <class L>
inline void bundlesRuleOut(const RayBundles::Bundle (&b)[2], L cx, L cy, L cz, L r, L ownScale,
                           typename L::Mask out[2]) {
    const L vx = cx - L::all(b[0].ox), vy = cy - L::all(b[0].oy), vz = cz - L::all(b[0].oz);
    const L dist2 = vx * vx + vy * vy + vz * vz;
    const L slack = L::all(1e-9) * (ownScale + L::all(b[0].scale));
    const L reach = r + L::all(b[0].reach) + slack;
    const L beside2 = dist2 - reach * reach;
    const L zero = L::all(0.0);
    const typename L::Mask outside = beside2 > zero;
    for (int i = 0; i < 2; ++i) {
        const L x = vx * L::all(b[i].ax) + vy * L::all(b[i].ay) + vz * L::all(b[i].az) + L::all(b[i].sine) * reach +
                    slack;
        out[i] = outside & ((zero > x) | (L::all(b[i].cosine2) * beside2 > x * x));
    }
}

}  // namespace tallix
