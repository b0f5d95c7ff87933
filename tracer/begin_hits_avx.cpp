// The first steps of four primary hits on one sphere, side by side: compiled
// for AVX, used where the processor has it (fourLanes_). Each lane makes
// beginHit's operations in their order; the sphere's data is the same in
// every lane.
#include "tracer/flat_scene.h"

#if TALLIX_HAVE_FOUR_LANES
#include "math/lanes_avx.h"
#include "tracer/trace.h"
#endif

namespace tallix {

#if TALLIX_HAVE_FOUR_LANES
void FlatScene::fourHitStarts(const Vec4& origin, const Vec4* d, const FirstHit* met, const Vec4& centre,
                              const Vec4& reference, double ratio, bool transparent, double within2,
                              Vec4* const* rows, Ray* const* refracted, FourStarts& out) {
    static_assert(offsetof(FirstHit, point) % sizeof(double) == 0, "a hit's point is a row of doubles");
    Lane4 hx, hy, hz, dx, dy, dz, unused;
    loadRows(&met[0].point.x, &met[1].point.x, &met[2].point.x, &met[3].point.x, hx, hy, hz, unused);
    loadRows(&d[0].x, &d[1].x, &d[2].x, &d[3].x, dx, dy, dz, unused);
    const Lane4 zero = Lane4::all(0.0);
    // unitsByReciprocal(hit - centre, origin - hit): each its own lanes.
    Lane4 ox, oy, oz, vx, vy, vz;
    unitLanes(hx - Lane4::all(centre.x), hy - Lane4::all(centre.y), hz - Lane4::all(centre.z), ox, oy, oz);
    unitLanes(Lane4::all(origin.x) - hx, Lane4::all(origin.y) - hy, Lane4::all(origin.z) - hz, vx, vy, vz);
    const Lane4 c = dx * ox + dy * oy + dz * oz;
    const Lane4::Mask inside = c > zero;
    const Lane4 nx = select(inside, -ox, ox), ny = select(inside, -oy, oy), nz = select(inside, -oz, oz);
    storeRows(vx, vy, vz, zero, &rows[0][0].x, &rows[1][0].x, &rows[2][0].x, &rows[3][0].x);
    storeRows(nx, ny, nz, zero, &rows[0][1].x, &rows[1][1].x, &rows[2][1].x, &rows[3][1].x);
    const Lane4 rx = Lane4::all(reference.x) - hx, ry = Lane4::all(reference.y) - hy,
                rz = Lane4::all(reference.z) - hz;
    (rx * rx + ry * ry + rz * rz).store(out.reference2);
    out.inside = bits(inside);
    out.refracts = 0, out.enters = 0;
    if (!transparent) return;
    // refractedDirection, offsetPoint and unitByReciprocal.
    const Lane4 r = Lane4::all(ratio), one = Lane4::all(1.0);
    const Lane4 k = one - (one - c * c) * (r * r);
    const Lane4::Mask bends = k > zero;
    if (none(bends)) return;
    const Lane4 t = r * c - squareRoot(k);
    const Lane4 bx = r * dx + t * nx, by = r * dy + t * ny, bz = r * dz + t * nz;
    const Lane4 s = Lane4::all(tracing::kStartOffset);
    storeRows(hx + s * bx, hy + s * by, hz + s * bz, one, &refracted[0]->origin.x, &refracted[1]->origin.x,
              &refracted[2]->origin.x, &refracted[3]->origin.x);
    const Lane4 bent2 = bx * bx + by * by + bz * bz;
    const Lane4 u = one / squareRoot(bent2);
    storeRows(bx * u, by * u, bz * u, zero, &refracted[0]->direction.x, &refracted[1]->direction.x,
              &refracted[2]->direction.x, &refracted[3]->direction.x);
    out.refracts = bits(bends);
    out.enters = bits(bends & ~inside & (Lane4::all(within2) >= bent2 * Lane4::all(tracing::kStartOffset * tracing::kStartOffset)));
}
#else
// Never called: fourLanes_ stays false.
void FlatScene::fourHitStarts(const Vec4&, const Vec4*, const FirstHit*, const Vec4&, const Vec4&, double, bool,
                              double, Vec4* const*, Ray* const*, FourStarts&) {}
#endif

}  // namespace tallix
