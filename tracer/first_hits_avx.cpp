// FlatScene's searches of many lanes: the first hits of up to eight rays from
// one origin (the primary rays of neighbouring samples all start at the eye),
// and the nearest hit of one ray among four spheres at a time. Compiled for
// AVX and used where the processor has it (fourLanes_); each lane runs the
// one exact sphere test of scene/ray.h, so each hit is what trace finds.
#include <cstdint>

#include "tracer/flat_scene.h"

#if TALLIX_HAVE_FOUR_LANES
#include "math/lanes_avx.h"
#endif

namespace tallix {

#if TALLIX_HAVE_FOUR_LANES
namespace {

// Four of the rays, a lane each, and the nearest hit found so far in each.
// Lanes past the count repeat the first ray; their findings are dropped.
struct FourRays {
    int count;  // rays in the set, 1 to 4
    Lane4 dx, dy, dz;
    Lane4 bestX, bestY, bestZ, bestW, nearest;
    Lane4::Mask found;  // the lanes that have a hit
    int best[4];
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

}  // namespace

// intersectPlacedSphere and the nearest-hit search, lane by lane: the
// origin's part once per sphere, as every lane would compute it alike. Two
// sets of four lanes go through the spheres together: their square roots and
// divisions do not wait for each other.
bool FlatScene::firstHits(const Vec4& origin, const Vec4* directions, int count, std::uint64_t among,
                          FirstHit* hits) const {
    if (!fourLanes_) return false;
    const int halves = count > 4 ? 2 : 1;
    FourRays rays[2];
    for (int h = 0; h < halves; ++h) {
        FourRays& r = rays[h];
        const Vec4* d = directions + 4 * h;
        const int n = r.count = h == 0 ? (count < 4 ? count : 4) : count - 4;
        r.dx = lanesOf(d, n, &Vec4::x), r.dy = lanesOf(d, n, &Vec4::y), r.dz = lanesOf(d, n, &Vec4::z);
        r.bestX = r.bestY = r.bestZ = r.bestW = r.nearest = Lane4::all(0.0);
        r.found = Lane4::Mask{};
        for (int& b : r.best) b = -1;
    }
    const Lane4 dw = Lane4::all(directions[0].w);  // every primary direction is a direction
    const Lane4 ox = Lane4::all(origin.x), oy = Lane4::all(origin.y), oz = Lane4::all(origin.z);
    const Lane4 one = Lane4::all(1.0);
    while (among != 0) {
        const int k = lowestBit(among);
        among &= among - 1;
        const PlacedSphere& s = spheres_[k];
        // The ray in object space: the origin alike in every lane.
        const Vec4 localOrigin = s.inverse.transformVec(origin);
        const Lane4 lox = Lane4::all(localOrigin.x), loy = Lane4::all(localOrigin.y), loz = Lane4::all(localOrigin.z);
        const SphereGeometry& g = s.geometry;
        const SphereFromOrigin<Lane4> sphere = sphereFromOrigin(
            Lane4::all(g.radius), Lane4::all(g.centre.x), Lane4::all(g.centre.y), Lane4::all(g.centre.z), lox, loy, loz);
        for (int h = 0; h < halves; ++h) {
            FourRays& r = rays[h];
            Lane4 ux, uy, uz;
            unitLanes(row(s.inverse, 0, r.dx, r.dy, r.dz, dw), row(s.inverse, 1, r.dx, r.dy, r.dz, dw),
                      row(s.inverse, 2, r.dx, r.dy, r.dz, dw), ux, uy, uz);
            Lane4 px, py, pz;
            const Lane4::Mask met = sphereAlong(sphere, lox, loy, loz, ux, uy, uz, px, py, pz);
            if (none(met)) continue;
            // Back to the world, and the search's distance.
            const Lane4 qx = row(s.matrix, 0, px, py, pz, one), qy = row(s.matrix, 1, px, py, pz, one),
                        qz = row(s.matrix, 2, px, py, pz, one), qw = row(s.matrix, 3, px, py, pz, one);
            const Lane4 distance2 = distance2Lanes(qx, qy, qz, ox, oy, oz);
            // The first hit of a lane, or a strictly nearer one.
            const Lane4::Mask take = met & (~r.found | (distance2 < r.nearest));
            const int taken = bits(take);
            if (taken == 0) continue;
            r.bestX = select(take, qx, r.bestX), r.bestY = select(take, qy, r.bestY);
            r.bestZ = select(take, qz, r.bestZ), r.bestW = select(take, qw, r.bestW);
            r.nearest = select(take, distance2, r.nearest);
            r.found = r.found | take;
            for (int lane = 0; lane < 4; ++lane)
                if ((taken >> lane) & 1) r.best[lane] = k;
        }
    }
    for (int h = 0; h < halves; ++h) {
        const FourRays& r = rays[h];
        double x[4], y[4], z[4], w[4];
        r.bestX.store(x), r.bestY.store(y), r.bestZ.store(z), r.bestW.store(w);
        for (int lane = 0; lane < r.count; ++lane)
            hits[4 * h + lane] = {r.best[lane], {x[lane], y[lane], z[lane], w[lane]}};
    }
    return true;
}

#else
bool FlatScene::firstHits(const Vec4&, const Vec4*, int, std::uint64_t, FirstHit*) const { return false; }
#endif

}  // namespace tallix
