// NearSets' search, four spheres or four rays at a time: compiled for AVX,
// asked for only where the processor has it (FlatScene's fourLanes_).
#include "tracer/near_sets.h"

#include <cmath>
#include <type_traits>

#include "tracer/bound_tree.h"

#if TALLIX_HAVE_FOUR_LANES
#include "math/lanes_avx.h"
#endif

namespace tallix {

#if TALLIX_HAVE_FOUR_LANES
namespace {

#if defined(__GNUC__)
#define TALLIX_NEAR_INLINE inline __attribute__((always_inline))
#else
#define TALLIX_NEAR_INLINE inline
#endif

// A ray in each lane, or one ray in all four.
template <class L>
struct RayLanes {
    L ox, oy, oz, ow, dx, dy, dz, dw;
};

// The lanes in which none of x, y, z is zero, infinite or NaN: then neither
// is their product (one that underflows or overflows, or whose square does,
// just counts as zero or infinite).
template <class L>
TALLIX_NEAR_INLINE typename L::Mask nonZeroAndFiniteLanes(L x, L y, L z) {
    const L product = x * y * z;
    const L square = product * product;
    return (square > L::all(0.0)) & (square < L::all(HUGE_VAL));
}

// intersectPlacedSphere in the lanes: each lane's sphere (element e of its
// inverse and of its matrix: inverse(e), matrix(e)) against each lane's ray.
// The lanes that meet it; in them the world point (q) and the search's
// distance to it (d2). `moved`: every lane's sphere is only moved
// (PlacedSphere::movedOnly), so a row is (1 0 0 t): 1·x + 0·y + 0·z + t·w
// is x + t·w to the bit where none of x, y, z is zero or not finite (as in
// ExactTest; for a point, t·1 is t). Where that holds for every lane, the
// rows' zero terms are left out; otherwise, or for other spheres, the
// whole rows.
template <class L, class Inverse, class Matrix>
TALLIX_NEAR_INLINE int exactHits(Inverse inverse, Matrix matrix, L radius, L cx, L cy, L cz, const RayLanes<L>& r,
                                 L& qx, L& qy, L& qz, L& qw, L& d2, bool moved = false) {
    auto row = [](auto e, int k, L x, L y, L z, L w) {
        return transformRow(e(k), e(4 + k), e(8 + k), e(12 + k), x, y, z, w);
    };
    constexpr int kAll = (1 << L::kWidth) - 1;
    const L one = L::all(1.0);
    // The ray in each sphere's object space (a product of a component of
    // the origin and one of the direction is neither zero nor infinite nor
    // NaN only where neither factor is).
    L lox, loy, loz, ux, uy, uz;
    if (moved && bits(nonZeroAndFiniteLanes(r.ox * r.dx, r.oy * r.dy, r.oz * r.dz)) == kAll) {
        lox = r.ox + inverse(12) * r.ow, loy = r.oy + inverse(13) * r.ow, loz = r.oz + inverse(14) * r.ow;
        unitLanes(r.dx + inverse(12) * r.dw, r.dy + inverse(13) * r.dw, r.dz + inverse(14) * r.dw, ux, uy, uz);
    } else {
        lox = row(inverse, 0, r.ox, r.oy, r.oz, r.ow), loy = row(inverse, 1, r.ox, r.oy, r.oz, r.ow);
        loz = row(inverse, 2, r.ox, r.oy, r.oz, r.ow);
        unitLanes(row(inverse, 0, r.dx, r.dy, r.dz, r.dw), row(inverse, 1, r.dx, r.dy, r.dz, r.dw),
                  row(inverse, 2, r.dx, r.dy, r.dz, r.dw), ux, uy, uz);
    }
    const SphereFromOrigin<L> sphere = sphereFromOrigin(radius, cx, cy, cz, lox, loy, loz);
    L px, py, pz;
    const int met = bits(sphereAlong(sphere, lox, loy, loz, ux, uy, uz, px, py, pz));
    if (met == 0) return 0;
    // Back to the world, and the search's distance (a lane that meets
    // nothing has no hit to bring back).
    if (moved && (bits(nonZeroAndFiniteLanes(px, py, pz)) & met) == met) {
        qx = px + matrix(12), qy = py + matrix(13), qz = pz + matrix(14), qw = one;
    } else {
        qx = row(matrix, 0, px, py, pz, one), qy = row(matrix, 1, px, py, pz, one);
        qz = row(matrix, 2, px, py, pz, one), qw = row(matrix, 3, px, py, pz, one);
    }
    d2 = distance2Lanes(qx, qy, qz, r.ox, r.oy, r.oz);
    return met;
}

// Rays to lanes and points back: moves only.
inline void raysInLanes(const Ray* const* rays, RayLanes<Lane4>& r) {
    loadRows(&rays[0]->origin.x, &rays[1]->origin.x, &rays[2]->origin.x, &rays[3]->origin.x, r.ox, r.oy, r.oz, r.ow);
    loadRows(&rays[0]->direction.x, &rays[1]->direction.x, &rays[2]->direction.x, &rays[3]->direction.x, r.dx, r.dy,
             r.dz, r.dw);
}
#if defined(__wasm_simd128__)
inline void raysInLanes(const Ray* const* rays, RayLanes<Lane2>& r) {
    // Two components of both rays at a time, then one component to a vector.
    auto pair = [](const double* a, const double* b, Lane2& first, Lane2& second) {
        const v128_t p = wasm_v128_load(a), q = wasm_v128_load(b);
        first.v = wasm_i64x2_shuffle(p, q, 0, 2), second.v = wasm_i64x2_shuffle(p, q, 1, 3);
    };
    const Ray& a = *rays[0];
    const Ray& b = *rays[1];
    pair(&a.origin.x, &b.origin.x, r.ox, r.oy), pair(&a.origin.z, &b.origin.z, r.oz, r.ow);
    pair(&a.direction.x, &b.direction.x, r.dx, r.dy), pair(&a.direction.z, &b.direction.z, r.dz, r.dw);
}
inline void storeLanes(Lane2 x, Lane2 y, Lane2 z, Lane2 w, Vec4* const* to) {
    wasm_v128_store(&to[0]->x, wasm_i64x2_shuffle(x.v, y.v, 0, 2));
    wasm_v128_store(&to[0]->z, wasm_i64x2_shuffle(z.v, w.v, 0, 2));
    wasm_v128_store(&to[1]->x, wasm_i64x2_shuffle(x.v, y.v, 1, 3));
    wasm_v128_store(&to[1]->z, wasm_i64x2_shuffle(z.v, w.v, 1, 3));
}
// Two f64x2 vectors make a Lane4 here, and four rays' values at once do not
// fit in the registers: two rays at a time, one vector each, spill less.
using ExitLanes = Lane2;
#else
using ExitLanes = Lane4;
inline void storeLanes(Lane4 x, Lane4 y, Lane4 z, Lane4 w, Vec4* const* to) {
    storeRows(x, y, z, w, &to[0]->x, &to[1]->x, &to[2]->x, &to[3]->x);
}
#endif

}  // namespace

// intersectPlacedSphere of one ray against four spheres at a time, a lane
// each, then the search's rule in scene order: the first hit, or a strictly
// nearer one.
bool NearSets::nearestAmong(int entered, const Ray& ray, int& hitIndex, Vec4& hit) const {
    const NearSet& set = sets_[entered];
    const Vec4& o = ray.origin;
    const Vec4& d = ray.direction;
    const RayLanes<Lane4> lanes{Lane4::all(o.x), Lane4::all(o.y), Lane4::all(o.z), Lane4::all(o.w),
                         Lane4::all(d.x), Lane4::all(d.y), Lane4::all(d.z), Lane4::all(d.w)};
    int index = -1;
    Vec4 point;
    double nearest = 0.0;
    bool metEntered = false;
    for (int g = set.first; g < set.first + set.count; ++g) {
        const NearGroup& group = groups_[g];
        Lane4 qx, qy, qz, qw, q2;
        const int metLanes =
            exactHits([&](int e) { return Lane4::load(group.inverse[e]); },
                      [&](int e) { return Lane4::load(group.matrix[e]); }, Lane4::load(group.radius),
                      Lane4::load(group.cx), Lane4::load(group.cy), Lane4::load(group.cz), lanes, qx, qy, qz, qw, q2);
        if (metLanes == 0) continue;
        double x[4], y[4], z[4], w[4], d2[4];
        qx.store(x), qy.store(y), qz.store(z), qw.store(w), q2.store(d2);
        for (int lane = 0; lane < 4; ++lane) {
            const int sphereIndex = group.sphere[lane];
            if (sphereIndex < 0 || !((metLanes >> lane) & 1)) continue;
            metEntered |= sphereIndex == entered;
            if (index < 0 || d2[lane] < nearest)
                index = sphereIndex, point = {x[lane], y[lane], z[lane], w[lane]}, nearest = d2[lane];
        }
    }
    if (!metEntered) return false;
    hitIndex = index;
    hit = point;
    return true;
}

unsigned NearSets::nearestAmongOfFour(int entered, const Ray* const* rays, int count, int* const* hitIndex,
                                      Vec4* const* hit) const {
    const NearSet& set = sets_[entered];
    auto hitsOf = [&](const Member& m, const auto& r, auto& qx, auto& qy, auto& qz, auto& qw, auto& d2) {
        using L = std::decay_t<decltype(qx)>;
        return exactHits<L>([&](int e) { return L::all(m.inverse[e]); }, [&](int e) { return L::all(m.matrix[e]); },
                            L::all(m.radius), L::all(m.cx), L::all(m.cy), L::all(m.cz), r, qx, qy, qz, qw, d2);
    };
    const Member* first = &members_[set.firstMember];
    const Member* last = first + set.memberCount;
    const Member* self = first;
    while (self->sphere != entered) ++self;
    const OwnTest& own = ownTests_[set.own];

    // The rays of the lanes of one vector, `wanted` of them: those that
    // meet the sphere they have entered, their ways out written to their
    // hits; othersMet where another sphere of the set cannot be ruled out
    // for them.
    bool othersMet = false;
    auto waysOut = [&](auto width, const Ray* const* laneRays, Vec4* const* laneHits, unsigned wanted) {
        using L = decltype(width);
        RayLanes<L> lanes;
        raysInLanes(laneRays, lanes);
        L ex, ey, ez, ew, e2;
        const unsigned live =
            static_cast<unsigned>(exactHits<L>([&](int e) { return L::load(own.inverse[e]); },
                                               [&](int e) { return L::load(own.matrix[e]); }, L::load(own.radius),
                                               L::load(own.cx), L::load(own.cy), L::load(own.cz), lanes, ex, ey, ez,
                                               ew, e2, own.movedOnly)) &
            wanted;
        if (live == 0) return live;
        // Lanes past the count repeat the first ray and write its bits
        // again; the search below writes over these where it runs.
        storeLanes(ex, ey, ez, ew, laneHits);
        // The sphere alone in its set (the core, once the beads are away).
        if (last - first == 1) return live;

        const BoundRay<L> q{lanes.ox,
                            lanes.oy,
                            lanes.oz,
                            lanes.dx,
                            lanes.dy,
                            lanes.dz,
                            lanes.dx * lanes.dx + lanes.dy * lanes.dy + lanes.dz * lanes.dz,
                            L::all(BoundTree::kMarginScale) *
                                (lanes.ox * lanes.ox + lanes.oy * lanes.oy + lanes.oz * lanes.oz)};
        // The members left to the exact test, a bit each (a set that rays
        // are refracted into has at most kMostNearGroups groups of four),
        // found first: the bounds alone keep their values in registers.
        unsigned left = 0;
        for (const Member* m = first; m != last; ++m) {
            if (m == self) continue;
            // Ruled out where the ray's line passes the sphere by (the bound
            // tree's test and margins). Rays that start inside a sphere's
            // neighbour and cross it are rare, so the rest of that test and
            // a bound by the way out rule out too little to pay.
            const unsigned ruledOut = static_cast<unsigned>(bits(linePassesBy(
                q, L::all(m->wx), L::all(m->wy), L::all(m->wz), L::all(m->reach2), L::all(m->margin))));
            if ((live & ~ruledOut) != 0) left |= 1u << (m - first);
        }
        for (; left != 0; left &= left - 1) {
            L qx, qy, qz, qw, q2;
            if ((hitsOf(first[__builtin_ctz(left)], lanes, qx, qy, qz, qw, q2) & live) != 0) {
                othersMet = true;
                break;
            }
        }
        return live;
    };
    const unsigned wanted = (1u << count) - 1;
    unsigned live = 0;
    for (int lane = 0; lane < 4 && !othersMet; lane += ExitLanes::kWidth) {
        const unsigned some = (wanted >> lane) & ((1u << ExitLanes::kWidth) - 1);
        if (some != 0) live |= waysOut(ExitLanes{}, rays + lane, hit + lane, some) << lane;
    }
    if (live == 0) return 0;
    if (!othersMet) {
        // Nearly always: the way out is each ray's nearest hit.
        for (int lane = 0; lane < 4; ++lane) *hitIndex[lane] = entered;
        return live;
    }
    // Another sphere is met first or as well: the search's rule in scene
    // order, ray by ray, over every sphere of the set (the first hit, or a
    // strictly nearer one), for every ray (the vectors above may have
    // stopped before the last ones). A ray that does not meet the sphere it
    // has entered is left to the caller, as above.
    RayLanes<Lane4> lanes;
    raysInLanes(rays, lanes);
    int index[4] = {-1, -1, -1, -1};
    double nearest[4];
    live = 0;
    for (const Member* m = first; m != last; ++m) {
        Lane4 qx, qy, qz, qw, q2;
        const unsigned met = static_cast<unsigned>(hitsOf(*m, lanes, qx, qy, qz, qw, q2)) & wanted;
        if (met == 0) continue;
        if (m == self) live = met;
        double x[4], y[4], z[4], w[4], d2[4];
        qx.store(x), qy.store(y), qz.store(z), qw.store(w), q2.store(d2);
        for (unsigned l = met; l != 0; l &= l - 1) {
            const int lane = __builtin_ctz(l);
            if (index[lane] < 0 || d2[lane] < nearest[lane])
                index[lane] = m->sphere, *hit[lane] = {x[lane], y[lane], z[lane], w[lane]}, nearest[lane] = d2[lane];
        }
    }
    for (unsigned l = live; l != 0; l &= l - 1) *hitIndex[__builtin_ctz(l)] = index[__builtin_ctz(l)];
    return live;
}
#else
bool NearSets::nearestAmong(int, const Ray&, int&, Vec4&) const { return false; }
unsigned NearSets::nearestAmongOfFour(int, const Ray* const*, int, int* const*, Vec4* const*) const { return 0; }
#endif

}  // namespace tallix
