// The vectors of a group's hits toward its lights, four hits side by side:
// compiled for AVX, used where the processor has it (fourLanes_). Each lane
// makes the one-hit form's operations in their order (FlatScene::lightVectors).
#include "tracer/flat_scene.h"

#if TALLIX_HAVE_FOUR_LANES
#include "math/lanes_avx.h"
#endif

namespace tallix {

#if TALLIX_HAVE_FOUR_LANES
void FlatScene::fourLightVectors(const Vec4& first, const Vec4& second, const Vec4* const* hits,
                                 const Vec4* const* normals, LightVectors* const* out) {
    Lane4 hx, hy, hz, nx, ny, nz, unused;
    loadRows(&hits[0]->x, &hits[1]->x, &hits[2]->x, &hits[3]->x, hx, hy, hz, unused);
    loadRows(&normals[0]->x, &normals[1]->x, &normals[2]->x, &normals[3]->x, nx, ny, nz, unused);
    const Lane4 zero = Lane4::all(0.0), two = Lane4::all(2.0);
    const Vec4* lights[2] = {&first, &second};
    LightVectors &v0 = *out[0], &v1 = *out[1], &v2 = *out[2], &v3 = *out[3];
    for (int k = 0; k < 2; ++k) {
        // position - hit, unitByReciprocal, dot with the normal, mirrorAbout
        // and unitByReciprocal again, lane by lane.
        const Lane4 tx = Lane4::all(lights[k]->x) - hx, ty = Lane4::all(lights[k]->y) - hy,
                    tz = Lane4::all(lights[k]->z) - hz;
        Lane4 ux, uy, uz;
        unitLanes(tx, ty, tz, ux, uy, uz);
        const Lane4 cosine = ux * nx + uy * ny + uz * nz;
        const Lane4 twice = two * cosine;
        const Lane4 mx = twice * nx - ux, my = twice * ny - uy, mz = twice * nz - uz;
        Lane4 rx, ry, rz;
        unitLanes(mx, my, mz, rx, ry, rz);
        // The directions' w is 0.
        storeRows(tx, ty, tz, zero, &v0.toLight[k].x, &v1.toLight[k].x, &v2.toLight[k].x, &v3.toLight[k].x);
        storeRows(ux, uy, uz, zero, &v0.unitToLight[k].x, &v1.unitToLight[k].x, &v2.unitToLight[k].x,
                  &v3.unitToLight[k].x);
        storeRows(mx, my, mz, zero, &v0.mirrored[k].x, &v1.mirrored[k].x, &v2.mirrored[k].x, &v3.mirrored[k].x);
        storeRows(rx, ry, rz, zero, &v0.reflected[k].x, &v1.reflected[k].x, &v2.reflected[k].x,
                  &v3.reflected[k].x);
        double cosines[4];
        cosine.store(cosines);
        v0.cosine[k] = cosines[0], v1.cosine[k] = cosines[1], v2.cosine[k] = cosines[2], v3.cosine[k] = cosines[3];
    }
}
#else
// Never called: fourLanes_ stays false.
void FlatScene::fourLightVectors(const Vec4&, const Vec4&, const Vec4* const*, const Vec4* const*,
                                 LightVectors* const*) {}
#endif

}  // namespace tallix
