// The light work of a group's hits, four hits side by side: compiled for
// AVX, used where the processor has it (fourLanes_). Each lane makes the
// one-hit form's operations in their order (lightLanes, tracer/light_lanes.h).
#include "tracer/flat_scene.h"

#if TALLIX_HAVE_FOUR_LANES
#include "math/lanes_avx.h"
#include "tracer/light_lanes.h"
#endif

namespace tallix {

#if TALLIX_HAVE_FOUR_LANES
void FlatScene::fourLightVectors(const Vec4& first, const Vec4& second, int lights, const Vec4* const* hits,
                                 LightWork* const* work) {
    Lane4 hx, hy, hz, nx, ny, nz, vx, vy, vz, unused;
    loadRows(&hits[0][0].x, &hits[1][0].x, &hits[2][0].x, &hits[3][0].x, hx, hy, hz, unused);
    loadRows(&hits[0][1].x, &hits[1][1].x, &hits[2][1].x, &hits[3][1].x, vx, vy, vz, unused);
    loadRows(&hits[0][2].x, &hits[1][2].x, &hits[2][2].x, &hits[3][2].x, nx, ny, nz, unused);
    const Lane4 zero = Lane4::all(0.0), one = Lane4::all(1.0);
    const Vec4* positions[2] = {&first, &second};
    for (int k = 0; k < lights; ++k) {
        const Vec4& p = *positions[k];
        const LightLanes<Lane4> o =
            lightLanes(Lane4::all(p.x), Lane4::all(p.y), Lane4::all(p.z), hx, hy, hz, nx, ny, nz, vx, vy, vz);
        LightWork &w0 = work[0][k], &w1 = work[1][k], &w2 = work[2][k], &w3 = work[3][k];
        // The start a point (w 1), the directions w 0.
        storeRows(o.sx, o.sy, o.sz, one, &w0.secondary.origin.x, &w1.secondary.origin.x, &w2.secondary.origin.x,
                  &w3.secondary.origin.x);
        storeRows(o.rx, o.ry, o.rz, zero, &w0.secondary.direction.x, &w1.secondary.direction.x,
                  &w2.secondary.direction.x, &w3.secondary.direction.x);
        storeRows(o.cosine, o.specular, o.facing, o.distance2, &w0.diffuseCosine, &w1.diffuseCosine,
                  &w2.diffuseCosine, &w3.diffuseCosine);
    }
}
#else
// Never called: fourLanes_ stays false.
void FlatScene::fourLightVectors(const Vec4&, const Vec4&, int, const Vec4* const*, LightWork* const*) {}
#endif

}  // namespace tallix
