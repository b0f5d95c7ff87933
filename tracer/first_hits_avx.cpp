// FlatScene's searches of many lanes: the first hits of up to eight rays from
// one origin (the primary rays of neighbouring samples all start at the eye,
// and their directions are made here, in the same lanes),
// and the nearest hit of one ray among four spheres at a time. Compiled for
// AVX and used where the processor has it (fourLanes_); each lane runs the
// one exact sphere test of scene/ray.h, so each hit is what trace finds.
#include <cmath>
#include <cstdint>

#include "tracer/flat_scene.h"
#include "tracer/render.h"

#if TALLIX_HAVE_FOUR_LANES
#include "math/lanes_avx.h"
#endif

namespace tallix {

#if TALLIX_HAVE_FOUR_LANES
namespace {

// The lanes of a product of squares that are neither zero nor infinite nor
// NaN: then so is each factor's root (one that underflows or overflows just
// counts as zero or infinite).
Lane4::Mask nonZeroAndFinite(Lane4 product) { return (product > Lane4::all(0.0)) & (product < Lane4::all(HUGE_VAL)); }

// Four of the rays, a lane each, and the nearest hit found so far in each.
// Lanes past the count repeat a ray or go past the image's edge; their
// findings are dropped.
struct FourRays {
    int count;  // rays in the set, 1 to 4
    Lane4 dx, dy, dz;
    Lane4 bestX, bestY, bestZ, bestW, nearest;
    Lane4::Mask found;  // the lanes that have a hit
    // Each lane's sphere (-1: none yet), selected with the hit: a branch
    // per lane would follow the silhouettes, which no predictor learns.
    Lane4 best;
    // The unit direction in the object space of every sphere that is only
    // moved, once `moved` is 1; 0 when the rays have no such direction in
    // common, -1 until asked.
    int moved;
    Lane4 movedX, movedY, movedZ;

    void start(int n, Lane4 x, Lane4 y, Lane4 z) {
        count = n, dx = x, dy = y, dz = z;
        bestX = bestY = bestZ = bestW = nearest = Lane4::all(0.0);
        found = Lane4::Mask{};
        best = Lane4::all(-1.0);
        moved = -1;
    }

    // Into a sphere's object space, a direction is moved by rows (1 0 0 t),
    // (0 1 0 t'), (0 0 1 t''): d + 0·d' + 0·d'' + t·0 is d to the bit when no
    // component is zero (a zero might change its sign) or not finite, and
    // w is zero. Then unitLanes gives the same for every such sphere.
    bool haveMoved() {
        if (moved < 0) {
            // Zero, infinite or NaN in any lane makes the product so (or it
            // underflows, and the rays just go the long way).
            moved = bits(nonZeroAndFinite(dx * dx * (dy * dy) * (dz * dz))) == 15;
            if (moved) unitLanes(dx, dy, dz, movedX, movedY, movedZ);
        }
        return moved != 0;
    }
};

Lane4 lanesOf(const Vec4* v, int count, double Vec4::*component) {
    double values[4];
    for (int lane = 0; lane < 4; ++lane) values[lane] = v[lane < count ? lane : 0].*component;
    return Lane4::load(values);
}

// Row r of a matrix, the same in every lane, times (x, y, z, w).
Lane4 row(const Mat4& m, int r, Lane4 x, Lane4 y, Lane4 z, Lane4 w) {
    return transformRow(Lane4::all(m[r]), Lane4::all(m[4 + r]), Lane4::all(m[8 + r]), Lane4::all(m[12 + r]), x, y, z,
                        w);
}

// intersectPlacedSphere and the nearest-hit search, lane by lane: the
// origin's part once per sphere, as every lane would compute it alike. Two
// sets of four lanes go through the spheres together: their square roots and
// divisions do not wait for each other. A lane's distance is compared only
// once it has a hit, and kept only for a sphere to come.
// `seen`, unless null: what each sphere's test works out from the origin
// alone, worked out already (FlatScene::FromReference). `wIsZero`: every
// lane of dw is zero.
template <class Seen>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void firstHitsAmong(const std::vector<PlacedSphere>& spheres, const Seen* seen, const Vec4& origin, Lane4 dw,
                           bool wIsZero, std::uint64_t among, FourRays* rays, int halves,
                           FlatScene::FirstHit* hits) {
    const Lane4 ox = Lane4::all(origin.x), oy = Lane4::all(origin.y), oz = Lane4::all(origin.z);
    const Lane4 one = Lane4::all(1.0);
    while (among != 0) {
        const int k = lowestBit(among);
        among &= among - 1;
        const bool later = among != 0;
        const PlacedSphere& s = spheres[k];
        // The ray in object space: the origin alike in every lane, and what
        // the test works out from it, as each lane would.
        Lane4 lox, loy, loz;
        SphereFromOrigin<Lane4> sphere;
        if (seen != nullptr) {
            const Seen& f = seen[k];
            lox = Lane4::all(f.x), loy = Lane4::all(f.y), loz = Lane4::all(f.z);
            sphere.r2 = Lane4::all(f.r2), sphere.l2 = Lane4::all(f.l2), sphere.eps = Lane4::all(f.eps);
            sphere.tx = Lane4::all(f.tx), sphere.ty = Lane4::all(f.ty), sphere.tz = Lane4::all(f.tz);
            sphere.inside = sphere.l2 < sphere.r2;
        } else {
            const Vec4 localOrigin = s.inverse.transformVec(origin);
            lox = Lane4::all(localOrigin.x), loy = Lane4::all(localOrigin.y), loz = Lane4::all(localOrigin.z);
            const SphereGeometry& g = s.geometry;
            sphere = sphereFromOrigin(Lane4::all(g.radius), Lane4::all(g.centre.x), Lane4::all(g.centre.y),
                                      Lane4::all(g.centre.z), lox, loy, loz);
        }
        for (int h = 0; h < halves; ++h) {
            FourRays& r = rays[h];
            Lane4 ux, uy, uz;
            if (s.movedOnly && wIsZero && r.haveMoved()) {
                ux = r.movedX, uy = r.movedY, uz = r.movedZ;
            } else {
                unitLanes(row(s.inverse, 0, r.dx, r.dy, r.dz, dw), row(s.inverse, 1, r.dx, r.dy, r.dz, dw),
                          row(s.inverse, 2, r.dx, r.dy, r.dz, dw), ux, uy, uz);
            }
            Lane4 px, py, pz;
            const Lane4::Mask met = sphereAlong(sphere, lox, loy, loz, ux, uy, uz, px, py, pz);
            if (none(met)) continue;
            // Back to the world, and the search's distance. Out of a sphere
            // that is only moved, a hit whose components are all finite and
            // not zero (as above) just has the translation added; w is 1.
            Lane4 qx, qy, qz, qw;
            if (s.movedOnly && bits(~met | nonZeroAndFinite(px * px * (py * py) * (pz * pz))) == 15) {
                qx = px + Lane4::all(s.matrix[12]), qy = py + Lane4::all(s.matrix[13]);
                qz = pz + Lane4::all(s.matrix[14]), qw = one;
            } else {
                qx = row(s.matrix, 0, px, py, pz, one), qy = row(s.matrix, 1, px, py, pz, one);
                qz = row(s.matrix, 2, px, py, pz, one), qw = row(s.matrix, 3, px, py, pz, one);
            }
            const bool compared = !none(r.found);
            const Lane4 distance2 =
                compared || later ? distance2Lanes(qx, qy, qz, ox, oy, oz) : Lane4::all(0.0);
            // The first hit of a lane, or a strictly nearer one.
            const Lane4::Mask take = compared ? met & (~r.found | (distance2 < r.nearest)) : met;
            const int taken = bits(take);
            if (taken == 0) continue;
            r.bestX = select(take, qx, r.bestX), r.bestY = select(take, qy, r.bestY);
            r.bestZ = select(take, qz, r.bestZ), r.bestW = select(take, qw, r.bestW);
            if (later) r.nearest = select(take, distance2, r.nearest);
            r.found = r.found | take;
            r.best = select(take, Lane4::all(k), r.best);
        }
    }
    for (int h = 0; h < halves; ++h) {
        const FourRays& r = rays[h];
        FlatScene::FirstHit* out = hits + 4 * h;
        double best[4];
        r.best.store(best);
        if (r.count == 4) {
            storeRows(r.bestX, r.bestY, r.bestZ, r.bestW, &out[0].point.x, &out[1].point.x, &out[2].point.x,
                      &out[3].point.x);
            for (int lane = 0; lane < 4; ++lane) out[lane].sphere = static_cast<int>(best[lane]);
            continue;
        }
        double x[4], y[4], z[4], w[4];
        r.bestX.store(x), r.bestY.store(y), r.bestZ.store(z), r.bestW.store(w);
        for (int lane = 0; lane < r.count; ++lane)
            out[lane] = {static_cast<int>(best[lane]), {x[lane], y[lane], z[lane], w[lane]}};
    }
}

}  // namespace

bool FlatScene::firstHits(const Vec4& origin, const Vec4* directions, int count, std::uint64_t among,
                          FirstHit* hits) const {
    if (!fourLanes_) return false;
    const int halves = count > 4 ? 2 : 1;
    FourRays rays[2];
    for (int h = 0; h < halves; ++h) {
        const Vec4* d = directions + 4 * h;
        const int n = h == 0 ? (count < 4 ? count : 4) : count - 4;
        rays[h].start(n, lanesOf(d, n, &Vec4::x), lanesOf(d, n, &Vec4::y), lanesOf(d, n, &Vec4::z));
    }
    // Every primary direction is a direction.
    firstHitsAmong(spheres_, fromReferenceFor(origin), origin, Lane4::all(directions[0].w), directions[0].w == 0.0,
                   among, rays, halves, hits);
    return true;
}

bool FlatScene::primaryHits(const ImagePlane& plane, const Vec4& origin, const Vec4& rowOffset, int column, int count,
                            std::uint64_t among, Vec4* directions, FirstHit* hits) const {
    if (!fourLanes_) return false;
    const int halves = count > 4 ? 2 : 1;
    FourRays rays[2];
    const Lane4 zero = Lane4::all(0.0);
    for (int h = 0; h < halves; ++h) {
        const int c = column + 4 * h;
        Lane4 x, y, z;
        plane.directionLanes(rowOffset, Lane4::of(c, c + 1, c + 2, c + 3), x, y, z);
        const int n = h == 0 ? (count < 4 ? count : 4) : count - 4;
        rays[h].start(n, x, y, z);
        Vec4* d = directions + 4 * h;
        if (n == 4) {
            storeRows(x, y, z, zero, &d[0].x, &d[1].x, &d[2].x, &d[3].x);
            continue;
        }
        double ux[4], uy[4], uz[4];
        x.store(ux), y.store(uy), z.store(uz);
        for (int lane = 0; lane < n; ++lane) d[lane] = Vec4::direction(ux[lane], uy[lane], uz[lane]);
    }
    firstHitsAmong(spheres_, fromReferenceFor(origin), origin, zero, true, among, rays, halves, hits);
    return true;
}

#else
bool FlatScene::firstHits(const Vec4&, const Vec4*, int, std::uint64_t, FirstHit*) const { return false; }
bool FlatScene::primaryHits(const ImagePlane&, const Vec4&, const Vec4&, int, int, std::uint64_t, Vec4*,
                            FirstHit*) const {
    return false;
}
#endif

}  // namespace tallix
