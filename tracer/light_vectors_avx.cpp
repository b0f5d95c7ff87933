// The light work of a group's hits, four hits side by side: compiled for
// AVX, used where the processor has it (fourLanes_). Each lane makes the
// one-hit form's operations in their order (lightLanes, tracer/light_lanes.h).
#include "tracer/flat_scene.h"

#include "tracer/four_lights.h"

namespace tallix {

#if TALLIX_HAVE_FOUR_LANES
void FlatScene::fourLightVectors(const Vec4& first, const Vec4& second, int lights, const Vec4* const* hits,
                                 LightWork* const* work, const SphereLight* pair, FourLit* litBits) {
    Lane4 rows[9], unused;
    loadRows(&hits[0][0].x, &hits[1][0].x, &hits[2][0].x, &hits[3][0].x, rows[0], rows[1], rows[2], unused);
    loadRows(&hits[0][1].x, &hits[1][1].x, &hits[2][1].x, &hits[3][1].x, rows[3], rows[4], rows[5], unused);
    loadRows(&hits[0][2].x, &hits[1][2].x, &hits[2][2].x, &hits[3][2].x, rows[6], rows[7], rows[8], unused);
    fourLights(first, second, lights, [&rows](int row) { return rows[row]; }, work, pair, litBits);
}
#else
// Never called: fourLanes_ stays false.
void FlatScene::fourLightVectors(const Vec4&, const Vec4&, int, const Vec4* const*, LightWork* const*,
                                 const SphereLight*, FourLit*) {}
#endif

}  // namespace tallix
