// The first hits of four rays from one origin, side by side: the primary
// rays of four neighbouring samples all start at the eye.
#include <cstdint>

#include "tracer/flat_scene.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define TALLIX_HAVE_AVX_PATH 1
#endif

namespace tallix {

#if TALLIX_HAVE_AVX_PATH
namespace {

// Row r of a matrix times (x, y, z, w), as Mat4::transformVec adds it up:
// ((e[r]·x + e[4+r]·y) + e[8+r]·z) + e[12+r]·w.
__attribute__((target("avx"))) inline __m256d row(const Mat4& m, int r, __m256d x, __m256d y, __m256d z, double w) {
    const __m256d sum = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(m[r]), x),
                                                    _mm256_mul_pd(_mm256_set1_pd(m[4 + r]), y)),
                                      _mm256_mul_pd(_mm256_set1_pd(m[8 + r]), z));
    return _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(m[12 + r]), _mm256_set1_pd(w)));
}

__attribute__((target("avx"))) inline __m256d lanesOf(const Vec4* v, int count, double Vec4::*component) {
    double values[4];
    for (int l = 0; l < 4; ++l) values[l] = v[l < count ? l : 0].*component;
    return _mm256_loadu_pd(values);
}

}  // namespace

namespace {

// Four of the rays, a lane each, and the nearest hit found so far in each.
struct FourRays {
    int count;  // rays in the set, 1 to 4
    __m256d dx, dy, dz;
    __m256d valid;  // all ones in a lane that holds a ray
    __m256d bestX, bestY, bestZ, bestW, nearest;
    __m256d found;  // all ones in a lane that has a hit
    int best[4];
};

}  // namespace

// What intersectPlacedSphere and the nearest-hit search of traceRay do, lane
// by lane: the origin's part once per sphere, as every lane would compute it
// alike. Two sets of four lanes go through the spheres together: their
// square roots and divisions do not wait for each other.
__attribute__((target("avx"))) bool FlatScene::firstHits(const Vec4& origin, const Vec4* directions, int count,
                                                         std::uint64_t among, FirstHit* hits) const {
    if (!fourLanes_) return false;
    const int halves = count > 4 ? 2 : 1;
    FourRays rays[2];
    for (int h = 0; h < halves; ++h) {
        FourRays& r = rays[h];
        const Vec4* d = directions + 4 * h;
        const int n = r.count = h == 0 ? (count < 4 ? count : 4) : count - 4;
        r.dx = lanesOf(d, n, &Vec4::x), r.dy = lanesOf(d, n, &Vec4::y), r.dz = lanesOf(d, n, &Vec4::z);
        r.valid = _mm256_castsi256_pd(_mm256_set_epi64x(n > 3 ? -1 : 0, n > 2 ? -1 : 0, n > 1 ? -1 : 0, -1));
        r.bestX = _mm256_setzero_pd(), r.bestY = r.bestX, r.bestZ = r.bestX, r.bestW = r.bestX, r.nearest = r.bestX;
        r.found = _mm256_setzero_pd();
        for (int& b : r.best) b = -1;
    }
    const double dw = directions[0].w;  // every primary direction is a direction
    const __m256d allOnes = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    while (among != 0) {
        const int k = lowestBit(among);
        among &= among - 1;
        const Placed& s = spheres_[k];
        // The ray in object space: the origin alike in every lane.
        const Vec4 localOrigin = s.inverse.transformVec(origin);
        // Ray::intersectSphere's parts that do not depend on the direction.
        const SphereGeometry& g = s.geometry;
        const double r2 = g.radius * g.radius;
        const Vec4 toCentre = g.centre - localOrigin;
        const double l2 = dot(toCentre, toCentre);
        const bool inside = l2 < r2;
        const __m256d epsLanes = _mm256_set1_pd(g.radius * 1e-7);
        for (int h = 0; h < halves; ++h) {
            FourRays& r = rays[h];
            const __m256d lx = row(s.inverse, 0, r.dx, r.dy, r.dz, dw), ly = row(s.inverse, 1, r.dx, r.dy, r.dz, dw),
                          lz = row(s.inverse, 2, r.dx, r.dy, r.dz, dw);
            const __m256d scale = _mm256_div_pd(
                _mm256_set1_pd(1.0),
                _mm256_sqrt_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(lx, lx), _mm256_mul_pd(ly, ly)),
                                             _mm256_mul_pd(lz, lz))));
            const __m256d ux = _mm256_mul_pd(lx, scale), uy = _mm256_mul_pd(ly, scale), uz = _mm256_mul_pd(lz, scale);
            const __m256d tca = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(toCentre.x), ux),
                                                            _mm256_mul_pd(_mm256_set1_pd(toCentre.y), uy)),
                                              _mm256_mul_pd(_mm256_set1_pd(toCentre.z), uz));
            __m256d hit = inside ? r.valid : _mm256_and_pd(r.valid, _mm256_cmp_pd(tca, epsLanes, _CMP_GE_OQ));
            const __m256d disc = _mm256_add_pd(_mm256_mul_pd(tca, tca), _mm256_set1_pd(r2 - l2));
            hit = _mm256_and_pd(hit, _mm256_cmp_pd(disc, epsLanes, _CMP_GE_OQ));
            if (_mm256_movemask_pd(hit) == 0) continue;
            const __m256d root = _mm256_sqrt_pd(disc);
            const __m256d t = inside ? _mm256_add_pd(tca, root) : _mm256_sub_pd(tca, root);
            const __m256d px = _mm256_add_pd(_mm256_set1_pd(localOrigin.x), _mm256_mul_pd(t, ux));
            const __m256d py = _mm256_add_pd(_mm256_set1_pd(localOrigin.y), _mm256_mul_pd(t, uy));
            const __m256d pz = _mm256_add_pd(_mm256_set1_pd(localOrigin.z), _mm256_mul_pd(t, uz));
            // Back to the world, and the search's distance.
            const __m256d qx = row(s.matrix, 0, px, py, pz, 1.0), qy = row(s.matrix, 1, px, py, pz, 1.0),
                          qz = row(s.matrix, 2, px, py, pz, 1.0), qw = row(s.matrix, 3, px, py, pz, 1.0);
            const __m256d fx = _mm256_sub_pd(qx, _mm256_set1_pd(origin.x)),
                          fy = _mm256_sub_pd(qy, _mm256_set1_pd(origin.y)),
                          fz = _mm256_sub_pd(qz, _mm256_set1_pd(origin.z));
            const __m256d distance2 =
                _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(fx, fx), _mm256_mul_pd(fy, fy)), _mm256_mul_pd(fz, fz));
            // The first hit of a lane, or a strictly nearer one.
            const __m256d take = _mm256_and_pd(
                hit, _mm256_or_pd(_mm256_xor_pd(r.found, allOnes), _mm256_cmp_pd(distance2, r.nearest, _CMP_LT_OQ)));
            const int taken = _mm256_movemask_pd(take);
            if (taken == 0) continue;
            r.bestX = _mm256_blendv_pd(r.bestX, qx, take), r.bestY = _mm256_blendv_pd(r.bestY, qy, take);
            r.bestZ = _mm256_blendv_pd(r.bestZ, qz, take), r.bestW = _mm256_blendv_pd(r.bestW, qw, take);
            r.nearest = _mm256_blendv_pd(r.nearest, distance2, take);
            r.found = _mm256_or_pd(r.found, take);
            for (int l = 0; l < 4; ++l)
                if ((taken >> l) & 1) r.best[l] = k;
        }
    }
    for (int h = 0; h < halves; ++h) {
        const FourRays& r = rays[h];
        double x[4], y[4], z[4], w[4];
        _mm256_storeu_pd(x, r.bestX), _mm256_storeu_pd(y, r.bestY), _mm256_storeu_pd(z, r.bestZ),
            _mm256_storeu_pd(w, r.bestW);
        for (int l = 0; l < r.count; ++l) hits[4 * h + l] = {r.best[l], {x[l], y[l], z[l], w[l]}};
    }
    return true;
}

namespace {

// Row r of each lane's matrix times (x, y, z, w), as Mat4::transformVec adds it up.
__attribute__((target("avx"))) inline __m256d laneRow(const double (&m)[16][4], int r, __m256d x, __m256d y, __m256d z,
                                                      __m256d w) {
    const __m256d sum = _mm256_add_pd(
        _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(m[r]), x), _mm256_mul_pd(_mm256_loadu_pd(m[4 + r]), y)),
        _mm256_mul_pd(_mm256_loadu_pd(m[8 + r]), z));
    return _mm256_add_pd(sum, _mm256_mul_pd(_mm256_loadu_pd(m[12 + r]), w));
}

}  // namespace

// intersectPlacedSphere of one ray against four spheres at a time, a lane
// each, then the search's rule in scene order: the first hit, or a strictly
// nearer one.
__attribute__((target("avx"))) bool FlatScene::nearestAmong(const NearSet& set, int entered, const Ray& ray,
                                                            int& hitIndex, Vec4& hit) const {
    const Vec4& o = ray.origin;
    const Vec4& d = ray.direction;
    const __m256d ox = _mm256_set1_pd(o.x), oy = _mm256_set1_pd(o.y), oz = _mm256_set1_pd(o.z), ow = _mm256_set1_pd(o.w);
    const __m256d dx = _mm256_set1_pd(d.x), dy = _mm256_set1_pd(d.y), dz = _mm256_set1_pd(d.z), dw = _mm256_set1_pd(d.w);
    const __m256d one = _mm256_set1_pd(1.0);
    int index = -1;
    Vec4 point;
    double nearest = 0.0;
    bool metEntered = false;
    for (int g = set.first; g < set.first + set.count; ++g) {
        const NearGroup& group = nearGroups_[g];
        // The ray in each sphere's object space.
        const __m256d lox = laneRow(group.inverse, 0, ox, oy, oz, ow), loy = laneRow(group.inverse, 1, ox, oy, oz, ow),
                      loz = laneRow(group.inverse, 2, ox, oy, oz, ow);
        const __m256d lx = laneRow(group.inverse, 0, dx, dy, dz, dw), ly = laneRow(group.inverse, 1, dx, dy, dz, dw),
                      lz = laneRow(group.inverse, 2, dx, dy, dz, dw);
        const __m256d scale = _mm256_div_pd(
            one, _mm256_sqrt_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(lx, lx), _mm256_mul_pd(ly, ly)),
                                              _mm256_mul_pd(lz, lz))));
        const __m256d ux = _mm256_mul_pd(lx, scale), uy = _mm256_mul_pd(ly, scale), uz = _mm256_mul_pd(lz, scale);
        // Ray::intersectSphere, lane by lane.
        const __m256d radius = _mm256_loadu_pd(group.radius);
        const __m256d r2 = _mm256_mul_pd(radius, radius);
        const __m256d tx = _mm256_sub_pd(_mm256_loadu_pd(group.cx), lox), ty = _mm256_sub_pd(_mm256_loadu_pd(group.cy), loy),
                      tz = _mm256_sub_pd(_mm256_loadu_pd(group.cz), loz);
        const __m256d l2 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(tx, tx), _mm256_mul_pd(ty, ty)), _mm256_mul_pd(tz, tz));
        const __m256d inside = _mm256_cmp_pd(l2, r2, _CMP_LT_OQ);
        const __m256d eps = _mm256_mul_pd(radius, _mm256_set1_pd(1e-7));
        const __m256d tca = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(tx, ux), _mm256_mul_pd(ty, uy)), _mm256_mul_pd(tz, uz));
        const __m256d disc = _mm256_add_pd(_mm256_mul_pd(tca, tca), _mm256_sub_pd(r2, l2));
        const __m256d met = _mm256_and_pd(_mm256_or_pd(inside, _mm256_cmp_pd(tca, eps, _CMP_GE_OQ)),
                                          _mm256_cmp_pd(disc, eps, _CMP_GE_OQ));
        const int metLanes = _mm256_movemask_pd(met);
        if (metLanes == 0) continue;
        const __m256d root = _mm256_sqrt_pd(disc);
        const __m256d t = _mm256_blendv_pd(_mm256_sub_pd(tca, root), _mm256_add_pd(tca, root), inside);
        const __m256d px = _mm256_add_pd(lox, _mm256_mul_pd(t, ux)), py = _mm256_add_pd(loy, _mm256_mul_pd(t, uy)),
                      pz = _mm256_add_pd(loz, _mm256_mul_pd(t, uz));
        // Back to the world, and the search's distance.
        const __m256d qx = laneRow(group.matrix, 0, px, py, pz, one), qy = laneRow(group.matrix, 1, px, py, pz, one),
                      qz = laneRow(group.matrix, 2, px, py, pz, one), qw = laneRow(group.matrix, 3, px, py, pz, one);
        const __m256d fx = _mm256_sub_pd(qx, ox), fy = _mm256_sub_pd(qy, oy), fz = _mm256_sub_pd(qz, oz);
        const __m256d distance2 =
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(fx, fx), _mm256_mul_pd(fy, fy)), _mm256_mul_pd(fz, fz));
        double x[4], y[4], z[4], w[4], d2[4];
        _mm256_storeu_pd(x, qx), _mm256_storeu_pd(y, qy), _mm256_storeu_pd(z, qz), _mm256_storeu_pd(w, qw);
        _mm256_storeu_pd(d2, distance2);
        for (int lane = 0; lane < 4; ++lane) {
            const int sphere = group.sphere[lane];
            if (sphere < 0 || !((metLanes >> lane) & 1)) continue;
            metEntered |= sphere == entered;
            if (index < 0 || d2[lane] < nearest) index = sphere, point = {x[lane], y[lane], z[lane], w[lane]}, nearest = d2[lane];
        }
    }
    if (!metEntered) return false;
    hitIndex = index;
    hit = point;
    return true;
}
#else
bool FlatScene::firstHits(const Vec4&, const Vec4*, int, std::uint64_t, FirstHit*) const { return false; }
bool FlatScene::nearestAmong(const NearSet&, int, const Ray&, int&, Vec4&) const { return false; }
#endif

}  // namespace tallix
