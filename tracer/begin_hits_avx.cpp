// The first steps of four hits on one sphere, side by side: compiled for
// AVX, used where the processor has it (fourLanes_). Each lane makes
// beginHit's operations in their order; the sphere's data is the same in
// every lane.
#include "tracer/flat_scene.h"

#include <cstddef>

#if TALLIX_HAVE_FOUR_LANES
#include "math/lanes_avx.h"
#include "tracer/four_lights.h"
#include "tracer/trace.h"
#endif

namespace tallix {

#if TALLIX_HAVE_FOUR_LANES
namespace {

// The rays' origins (px, py, pz) and directions (d), the hits' points (h),
// each lane's; row(lane, offset): where lane's point is, and offset bytes on.
// Unless null, keep[0..9) gets the points' x, y, z, the ways to the viewer's
// and the normals'. With `leaving`, out.leaves: the lanes whose refracted ray
// leaves the sphere clearly in front of the surface.
template <bool leaving = false, class Row, class Out>
inline void startsOfFour(Lane4 px, Lane4 py, Lane4 pz, Lane4 dx, Lane4 dy, Lane4 dz, Lane4 hx, Lane4 hy,
                         Lane4 hz, const Vec4& centre, const Vec4& reference, const CutOff& cutOff, double ratio,
                         bool transparent, double within2, Row row, std::size_t refracted,
                         Out& out, Lane4* keep) {
    const Lane4 zero = Lane4::all(0.0);
    // unitsByReciprocal(hit - centre, origin - hit): each its own lanes.
    Lane4 ox, oy, oz, vx, vy, vz;
    // The first set points from the centre to the hit, so it gives the outward normals; the second
    // points from the hit back to the ray's origin. Both must come out with unit length, as c
    // below is read as a cosine.
    unitLanes(hx - Lane4::all(centre.x), hy - Lane4::all(centre.y), hz - Lane4::all(centre.z), ox, oy, oz);
    unitLanes(px - hx, py - hy, pz - hz, vx, vy, vz);
    const Lane4 c = dx * ox + dy * oy + dz * oz;
    // A positive c means the ray runs the same way as the outward normal, so that lane hits the
    // surface from within. Its normal is then flipped, so that in each lane the stored normal
    // faces against the ray. A NaN compares false and leaves the lane counted as outside.
    const Lane4::Mask inside = c > zero;
    const Lane4 nx = select(inside, -ox, ox), ny = select(inside, -oy, oy), nz = select(inside, -oz, oz);
    constexpr std::size_t toViewer = sizeof(Vec4), normal = 2 * sizeof(Vec4);
    // The lanes hold one coordinate of four hits; storeRows turns them round into one Vec4 per
    // hit, with a fourth component of zero for a direction. The way to the viewer goes one Vec4
    // after the point and the normal two after it, so these offsets must agree with the layout of
    // the caller's rows.
    storeRows(vx, vy, vz, zero, row(0, toViewer), row(1, toViewer), row(2, toViewer), row(3, toViewer));
    storeRows(nx, ny, nz, zero, row(0, normal), row(1, normal), row(2, normal), row(3, normal));
    if (keep) {
        keep[0] = hx, keep[1] = hy, keep[2] = hz, keep[3] = vx, keep[4] = vy, keep[5] = vz;
        keep[6] = nx, keep[7] = ny, keep[8] = nz;
    }
    // The cut-off is tested on squared distances from the reference point, which saves a square
    // root.
    const Lane4 rx = Lane4::all(reference.x) - hx, ry = Lane4::all(reference.y) - hy,
                rz = Lane4::all(reference.z) - hz;
    out.beyond = bits(cutOff.beyondLanes(rx * rx + ry * ry + rz * rz));
    out.inside = bits(inside);
    // Cleared before the early returns below, so that an opaque sphere, or four lanes that do not
    // refract, still leave defined masks behind.
    out.refracts = 0, out.enters = 0, out.leaves = 0;
    if (!transparent) return;
    // refractedDirection, offsetPoint and unitByReciprocal.
    const Lane4 r = Lane4::all(ratio), one = Lane4::all(1.0);
    // k is the squared cosine of the refracted angle, and c enters it squared, so its sign does
    // not matter. With ratio 1.5 and c = 0.8, k = 1 - 0.36 x 2.25 = 0.19 and the ray refracts;
    // with c = 0.6, k = 1 - 0.64 x 2.25 = -0.44 and it is totally reflected. Exactly zero counts
    // as reflected.
    const Lane4 k = one - (one - c * c) * (r * r);
    const Lane4::Mask bends = k > zero;
    if (none(bends)) return;
    const Lane4 t = r * c - squareRoot(k);
    const Lane4 bx = r * dx + t * nx, by = r * dy + t * ny, bz = r * dz + t * nz;
    const Lane4 s = Lane4::all(tracing::kStartOffset);
    constexpr std::size_t direction = offsetof(Ray, direction);
    // All four rows are written, also for lanes that do not refract. Where k is below zero the
    // square root has made these values NaN, so a reader must look at out.refracts before using a
    // lane's refracted ray.
    storeRows(hx + s * bx, hy + s * by, hz + s * bz, one, row(0, refracted), row(1, refracted), row(2, refracted),
              row(3, refracted));
    const Lane4 bent2 = bx * bx + by * by + bz * bz;
    const Lane4 u = one / squareRoot(bent2);
    const Lane4 ux = bx * u, uy = by * u, uz = bz * u;
    storeRows(ux, uy, uz, zero, row(0, refracted + direction), row(1, refracted + direction),
              row(2, refracted + direction), row(3, refracted + direction));
    // The normal faces against the ray, so a refracted ray that goes through the surface has a
    // negative dot product with it; the sign is turned before the comparison. Without `leaving`
    // the mask stays 0, which then says nothing about the lanes.
    if (leaving)
        out.leaves = bits(bends & inside & (-(ux * nx + uy * ny + uz * nz) > Lane4::all(kClearlyInFront)));
    out.refracts = bits(bends);
    const Lane4 offset2 = Lane4::all(tracing::kStartOffset * tracing::kStartOffset);
    // bent2 x offset2 is the squared length of the step from the hit to the refracted ray's start,
    // as the step was taken along the direction before it was made a unit. A lane enters when it
    // refracts, comes from outside and that step is no longer than within2 allows.
    out.enters = bits(bends & ~inside & (Lane4::all(within2) >= bent2 * offset2));
}

}  // namespace

// Four rays from one origin, with their results in rows a fixed stride apart. The hits' first
// values are made by startsOfFour, and when all four lanes allow it the lights' work is begun from
// the same lanes, without loading the rows again.
void FlatScene::fourHitStarts(const Vec4& origin, const Vec4* d, const FirstHit* met, const Vec4& centre,
                              const Vec4& reference, const CutOff& cutOff, double ratio, bool transparent,
                              double within2, Vec4* rows, std::size_t stride, std::size_t refracted,
                              const Vec4& from, double reach2, double& reached, const FourLightsAhead& ahead,
                              FourStarts& out) {
    // Both stride and offset count bytes, hence the step through char*.
    const auto row = [rows, stride](int lane, std::size_t offset) {
        return reinterpret_cast<double*>(reinterpret_cast<char*>(rows) + lane * stride + offset);
    };
    Lane4 hx, hy, hz, dx, dy, dz, unused;
    // The points are copied whole, fourth component included, since startsOfFour writes no point.
    // loadRows then reads the same points a coordinate to a lane, and its fourth output is
    // dropped.
    const Lane4 h0 = Lane4::load(&met[0].point.x), h1 = Lane4::load(&met[1].point.x),
                h2 = Lane4::load(&met[2].point.x), h3 = Lane4::load(&met[3].point.x);
    h0.store(row(0, 0)), h1.store(row(1, 0)), h2.store(row(2, 0)), h3.store(row(3, 0));
    loadRows(&met[0].point.x, &met[1].point.x, &met[2].point.x, &met[3].point.x, hx, hy, hz, unused);
    loadRows(&d[0].x, &d[1].x, &d[2].x, &d[3].x, dx, dy, dz, unused);
    alignas(32) double d2[4];
    distance2Lanes(hx, hy, hz, Lane4::all(from.x), Lane4::all(from.y), Lane4::all(from.z)).store(d2);
    for (int lane = 0; lane < 4; ++lane) reach2 = d2[lane] <= reach2 ? reach2 : d2[lane];  // NaN is kept
    reached = reach2;
    Lane4 kept[9];
    startsOfFour(Lane4::all(origin.x), Lane4::all(origin.y), Lane4::all(origin.z), dx, dy, dz, hx, hy, hz, centre,
                 reference, cutOff, ratio, transparent, within2, row, refracted, out, kept);
    // The masks cover all four lanes, so one lane is enough to stop the lights for the whole
    // group: a hit from within in lane 2 alone makes out.inside 4. The rows written so far stay
    // valid.
    if (ahead.lights == 0 || out.inside != 0 || out.beyond != 0) return;
    LightWork* const work[4] = {reinterpret_cast<LightWork*>(row(0, ahead.work)),
                                reinterpret_cast<LightWork*>(row(1, ahead.work)),
                                reinterpret_cast<LightWork*>(row(2, ahead.work)),
                                reinterpret_cast<LightWork*>(row(3, ahead.work))};
    // The lambda hands out the kept lanes by number: 0 to 2 the point, 3 to 5 the way to the
    // viewer, 6 to 8 the normal. Changing the order in startsOfFour would change what is read
    // here.
    fourLights(*ahead.first, *ahead.second, ahead.lights, [&kept](int k) { return kept[k]; }, work, ahead.pair,
               ahead.bits);
}

// The same steps for rays that each have their own origin and rows that lie anywhere in memory, so
// rays, points and rows all come as pointers. It also fills out.leaves, and begins no light work.
void FlatScene::fourInnerStarts(const Ray* const* rays, const Vec4* const* points, const Vec4& centre,
                                const Vec4& reference, const CutOff& cutOff, double ratio, bool transparent,
                                double within2, Vec4* const* rows, std::size_t refracted, FourStarts& out) {
    const auto row = [rows](int lane, std::size_t offset) {
        return reinterpret_cast<double*>(reinterpret_cast<char*>(rows[lane]) + offset);
    };
    Lane4 hx, hy, hz, px, py, pz, dx, dy, dz, unused;
    const Lane4 h0 = Lane4::load(&points[0]->x), h1 = Lane4::load(&points[1]->x), h2 = Lane4::load(&points[2]->x),
                h3 = Lane4::load(&points[3]->x);
    h0.store(row(0, 0)), h1.store(row(1, 0)), h2.store(row(2, 0)), h3.store(row(3, 0));
    loadRows(&points[0]->x, &points[1]->x, &points[2]->x, &points[3]->x, hx, hy, hz, unused);
    loadRows(&rays[0]->origin.x, &rays[1]->origin.x, &rays[2]->origin.x, &rays[3]->origin.x, px, py, pz, unused);
    loadRows(&rays[0]->direction.x, &rays[1]->direction.x, &rays[2]->direction.x, &rays[3]->direction.x, dx, dy, dz,
             unused);
    startsOfFour<true>(px, py, pz, dx, dy, dz, hx, hy, hz, centre, reference, cutOff, ratio, transparent, within2,
                       row, refracted, out, nullptr);
}
#else
// Never called: fourLanes_ stays false.
void FlatScene::fourHitStarts(const Vec4&, const Vec4*, const FirstHit*, const Vec4&, const Vec4&, const CutOff&,
                              double, bool, double, Vec4*, std::size_t, std::size_t, const Vec4&, double, double&,
                              const FourLightsAhead&, FourStarts&) {}
void FlatScene::fourInnerStarts(const Ray* const*, const Vec4* const*, const Vec4&, const Vec4&, const CutOff&,
                                double, bool, double, Vec4* const*, std::size_t, FourStarts&) {}
#endif

}  // namespace tallix
