// NearSets' search, four spheres or four rays at a time: compiled for AVX,
// asked for only where the processor has it (FlatScene's fourLanes_).
#include "tracer/near_sets.h"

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
struct RayLanes {
    Lane4 ox, oy, oz, ow, dx, dy, dz, dw;
};

// intersectPlacedSphere in the lanes: each lane's sphere (element e of its
// inverse and of its matrix: inverse(e), matrix(e)) against each lane's ray.
// The lanes that meet it; in them the world point (q) and the search's
// distance to it (d2).
template <class Inverse, class Matrix>
TALLIX_NEAR_INLINE int exactHits(Inverse inverse, Matrix matrix, Lane4 radius, Lane4 cx, Lane4 cy, Lane4 cz,
                                 const RayLanes& r, Lane4& qx, Lane4& qy, Lane4& qz, Lane4& qw, Lane4& d2) {
    auto row = [](auto e, int k, Lane4 x, Lane4 y, Lane4 z, Lane4 w) {
        return transformRow(e(k), e(4 + k), e(8 + k), e(12 + k), x, y, z, w);
    };
    // The ray in each sphere's object space.
    const Lane4 lox = row(inverse, 0, r.ox, r.oy, r.oz, r.ow), loy = row(inverse, 1, r.ox, r.oy, r.oz, r.ow),
                loz = row(inverse, 2, r.ox, r.oy, r.oz, r.ow);
    Lane4 ux, uy, uz;
    unitLanes(row(inverse, 0, r.dx, r.dy, r.dz, r.dw), row(inverse, 1, r.dx, r.dy, r.dz, r.dw),
              row(inverse, 2, r.dx, r.dy, r.dz, r.dw), ux, uy, uz);
    const SphereFromOrigin<Lane4> sphere = sphereFromOrigin(radius, cx, cy, cz, lox, loy, loz);
    Lane4 px, py, pz;
    const int met = bits(sphereAlong(sphere, lox, loy, loz, ux, uy, uz, px, py, pz));
    if (met == 0) return 0;
    // Back to the world, and the search's distance.
    const Lane4 one = Lane4::all(1.0);
    qx = row(matrix, 0, px, py, pz, one), qy = row(matrix, 1, px, py, pz, one);
    qz = row(matrix, 2, px, py, pz, one), qw = row(matrix, 3, px, py, pz, one);
    d2 = distance2Lanes(qx, qy, qz, r.ox, r.oy, r.oz);
    return met;
}

}  // namespace

// intersectPlacedSphere of one ray against four spheres at a time, a lane
// each, then the search's rule in scene order: the first hit, or a strictly
// nearer one.
bool NearSets::nearestAmong(int entered, const Ray& ray, int& hitIndex, Vec4& hit) const {
    const NearSet& set = sets_[entered];
    const Vec4& o = ray.origin;
    const Vec4& d = ray.direction;
    const RayLanes lanes{Lane4::all(o.x), Lane4::all(o.y), Lane4::all(o.z), Lane4::all(o.w),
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
    // Lanes past the count repeat the first ray: what they find is the
    // first ray's, to the bit.
    RayLanes lanes;
    loadRows(&rays[0]->origin.x, &rays[1]->origin.x, &rays[2]->origin.x, &rays[3]->origin.x, lanes.ox, lanes.oy,
             lanes.oz, lanes.ow);
    loadRows(&rays[0]->direction.x, &rays[1]->direction.x, &rays[2]->direction.x, &rays[3]->direction.x, lanes.dx,
             lanes.dy, lanes.dz, lanes.dw);
    auto hitsOf = [&](const Member& m, Lane4& qx, Lane4& qy, Lane4& qz, Lane4& qw, Lane4& d2) {
        return exactHits([&](int e) { return Lane4::all(m.inverse[e]); },
                         [&](int e) { return Lane4::all(m.matrix[e]); }, Lane4::all(m.radius), Lane4::all(m.cx),
                         Lane4::all(m.cy), Lane4::all(m.cz), lanes, qx, qy, qz, qw, d2);
    };
    const Member* first = &members_[set.firstMember];
    const Member* last = first + set.memberCount;
    const Member* self = first;
    while (self->sphere != entered) ++self;
    // Where each ray leaves the sphere it has entered: the rays that do not
    // are searched as any other ray.
    Lane4 ex, ey, ez, ew, e2;
    const unsigned live = static_cast<unsigned>(hitsOf(*self, ex, ey, ez, ew, e2)) & ((1u << count) - 1);
    if (live == 0) return 0;

    // The way out, as far as each ray's nearest hit can be, widened; the
    // slack is far wider than the rounding of the exit, of the other
    // spheres' hits and of their distances (every magnitude in it is at
    // most 1 + its square).
    const BoundRay<Lane4> q{lanes.ox,
                            lanes.oy,
                            lanes.oz,
                            lanes.dx,
                            lanes.dy,
                            lanes.dz,
                            lanes.dx * lanes.dx + lanes.dy * lanes.dy + lanes.dz * lanes.dz,
                            Lane4::all(BoundTree::kMarginScale) *
                                (lanes.ox * lanes.ox + lanes.oy * lanes.oy + lanes.oz * lanes.oz)};
    const Lane4 out = squareRoot(e2);
    const Lane4 magnitudes = q.margin + Lane4::all(BoundTree::kMarginScale) * e2;
    bool othersMet = false;
    for (const Member* m = first; m != last && !othersMet; ++m) {
        if (m == self) continue;
        // Ruled out: the ray's line passes the sphere by, or every point of
        // it lies farther from the origin than the way out.
        const Lane4 lx = Lane4::all(m->wx) - lanes.ox, ly = Lane4::all(m->wy) - lanes.oy,
                    lz = Lane4::all(m->wz) - lanes.oz;
        const Lane4 l2 = lx * lx + ly * ly + lz * lz;
        const Lane4 slack = Lane4::all(BoundTree::kMarginScale * m->scale) + magnitudes;
        const Lane4 beyondReach = Lane4::all(m->reach) + out + slack;
        const unsigned ruledOut =
            static_cast<unsigned>(bits(boundRuledOut(q, Lane4::all(m->wx), Lane4::all(m->wy), Lane4::all(m->wz),
                                                     Lane4::all(m->reach2), Lane4::all(m->margin), Lane4::all(0.0)) |
                                       (l2 > beyondReach * beyondReach)));
        if ((live & ~ruledOut) == 0) continue;
        Lane4 qx, qy, qz, qw, q2;
        othersMet = (hitsOf(*m, qx, qy, qz, qw, q2) & live) != 0;
    }
    if (!othersMet) {
        // Nearly always: the way out is each ray's nearest hit.
        storeRows(ex, ey, ez, ew, &hit[0]->x, &hit[1]->x, &hit[2]->x, &hit[3]->x);
        for (int lane = 0; lane < 4; ++lane) *hitIndex[lane] = entered;
        return live;
    }
    // Another sphere is met first or as well: the search's rule in scene
    // order, ray by ray, over every sphere of the set (the first hit, or a
    // strictly nearer one).
    int index[4] = {-1, -1, -1, -1};
    double nearest[4];
    for (const Member* m = first; m != last; ++m) {
        Lane4 qx, qy, qz, qw, q2;
        const unsigned met = static_cast<unsigned>(hitsOf(*m, qx, qy, qz, qw, q2)) & live;
        if (met == 0) continue;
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
