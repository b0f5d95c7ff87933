// NearSets' search, four spheres at a time: compiled for AVX, asked for only
// where the processor has it (FlatScene's fourLanes_).
#include "tracer/near_sets.h"

#if TALLIX_HAVE_FOUR_LANES
#include "math/lanes_avx.h"
#endif

namespace tallix {

#if TALLIX_HAVE_FOUR_LANES
namespace {

// Row r of each lane's own matrix times (x, y, z, w).
Lane4 laneRow(const double (&m)[16][4], int r, Lane4 x, Lane4 y, Lane4 z, Lane4 w) {
    return transformRow(Lane4::load(m[r]), Lane4::load(m[4 + r]), Lane4::load(m[8 + r]), Lane4::load(m[12 + r]), x,
                        y, z, w);
}

}  // namespace

// intersectPlacedSphere of one ray against four spheres at a time, a lane
// each, then the search's rule in scene order: the first hit, or a strictly
// nearer one.
bool NearSets::nearestAmong(int entered, const Ray& ray, int& hitIndex, Vec4& hit) const {
    const NearSet& set = sets_[entered];
    const Vec4& o = ray.origin;
    const Vec4& d = ray.direction;
    const Lane4 ox = Lane4::all(o.x), oy = Lane4::all(o.y), oz = Lane4::all(o.z), ow = Lane4::all(o.w);
    const Lane4 dx = Lane4::all(d.x), dy = Lane4::all(d.y), dz = Lane4::all(d.z), dw = Lane4::all(d.w);
    const Lane4 one = Lane4::all(1.0);
    int index = -1;
    Vec4 point;
    double nearest = 0.0;
    bool metEntered = false;
    for (int g = set.first; g < set.first + set.count; ++g) {
        const NearGroup& group = groups_[g];
        // The ray in each sphere's object space.
        const Lane4 lox = laneRow(group.inverse, 0, ox, oy, oz, ow), loy = laneRow(group.inverse, 1, ox, oy, oz, ow),
                    loz = laneRow(group.inverse, 2, ox, oy, oz, ow);
        Lane4 ux, uy, uz;
        unitLanes(laneRow(group.inverse, 0, dx, dy, dz, dw), laneRow(group.inverse, 1, dx, dy, dz, dw),
                  laneRow(group.inverse, 2, dx, dy, dz, dw), ux, uy, uz);
        const SphereFromOrigin<Lane4> sphere =
            sphereFromOrigin(Lane4::load(group.radius), Lane4::load(group.cx), Lane4::load(group.cy),
                             Lane4::load(group.cz), lox, loy, loz);
        Lane4 px, py, pz;
        const int metLanes = bits(sphereAlong(sphere, lox, loy, loz, ux, uy, uz, px, py, pz));
        if (metLanes == 0) continue;
        // Back to the world, and the search's distance.
        const Lane4 qx = laneRow(group.matrix, 0, px, py, pz, one), qy = laneRow(group.matrix, 1, px, py, pz, one),
                    qz = laneRow(group.matrix, 2, px, py, pz, one), qw = laneRow(group.matrix, 3, px, py, pz, one);
        double x[4], y[4], z[4], w[4], d2[4];
        qx.store(x), qy.store(y), qz.store(z), qw.store(w);
        distance2Lanes(qx, qy, qz, ox, oy, oz).store(d2);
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
#else
bool NearSets::nearestAmong(int, const Ray&, int&, Vec4&) const { return false; }
#endif

}  // namespace tallix
