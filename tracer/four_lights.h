#pragma once
// fourLightVectors' steps for four hits whose vectors are in lanes already:
// for the four-lane sources only (light_vectors_avx.cpp, and
// begin_hits_avx.cpp, whose hits go on to them). Each lane makes the one-hit
// form's operations in their order (lightLanes, tracer/light_lanes.h).
#include <cstddef>
#include <type_traits>

#include "math/lanes.h"
#include "tracer/flat_scene.h"

#if TALLIX_HAVE_FOUR_LANES
#include "math/lanes_avx.h"
#include "tracer/light_lanes.h"

namespace tallix {

template <class At>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void FlatScene::fourLights(const Vec4& first, const Vec4& second, int lights, At at, LightWork* const* work,
                                  const SphereLight* pair, FourLit* litBits) {
    static_assert(offsetof(LightWork, diffuseCosine) == offsetof(LightWork, lit) + 3 * sizeof(double) &&
                      offsetof(LightWork, faces) == offsetof(LightWork, lightDistance2) + sizeof(double) &&
                      offsetof(LightWork, blocked) == offsetof(LightWork, faces) + 1 &&
                      offsetof(LightWork, shadowStart) >= offsetof(LightWork, faces) + sizeof(double) &&
                      sizeof(bool) == 1,
                  "the diffuse terms and the cosine lie in a row, and the flags in the double after the cosines");
#if defined(__BYTE_ORDER__)
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a double's lowest byte comes first");
#endif
    const Lane4 zero = Lane4::all(0.0), one = Lane4::all(1.0), clearly = Lane4::all(kClearlyInFront);
    // Each light's work with its index known, so that its fields are found
    // at fixed offsets.
    const auto light = [&](auto index) {
        constexpr int k = decltype(index)::value;
        const Vec4& p = k == 0 ? first : second;
        const LightLanes<Lane4> o = lightLanes(Lane4::all(p.x), Lane4::all(p.y), Lane4::all(p.z), at(0), at(1), at(2),
                                               at(6), at(7), at(8), at(3), at(4), at(5));
        LightWork &w0 = work[0][k], &w1 = work[1][k], &w2 = work[2][k], &w3 = work[3][k];
        // The start a point (w 1), the directions w 0.
        storeRows(o.sx, o.sy, o.sz, one, &w0.secondary.origin.x, &w1.secondary.origin.x, &w2.secondary.origin.x,
                  &w3.secondary.origin.x);
        storeRows(o.rx, o.ry, o.rz, zero, &w0.secondary.direction.x, &w1.secondary.direction.x,
                  &w2.secondary.direction.x, &w3.secondary.direction.x);
        if (!pair) {
            storeRows(o.cosine, o.specular, o.facing, o.distance2, &w0.diffuseCosine, &w1.diffuseCosine,
                      &w2.diffuseCosine, &w3.diffuseCosine);
            return;
        }
        // From the specular cosine on, with faces and blocked (false) in the
        // bytes of the fourth double: the least subnormal is a 1 in the
        // lowest byte (faces' on these little-endian processors), zeros else.
        const Lane4 flags = select(~(o.facing < zero), Lane4::all(0x1p-1074), zero);
        storeRows(o.specular, o.facing, o.distance2, flags, &w0.specularCosine, &w1.specularCosine,
                  &w2.specularCosine, &w3.specularCosine);
        // phongDiffuse and NegligibleSpecular::holdsAt's first step, the
        // sphere's in every lane.
        const PhongFactors& f = pair[k].factors;
        const Lane4 dr = Lane4::all(f.diffuse[0]), dg = Lane4::all(f.diffuse[1]), db = Lane4::all(f.diffuse[2]);
        storeRows(dr * o.cosine, dg * o.cosine, db * o.cosine, o.cosine, &w0.lit[0], &w1.lit[0], &w2.lit[0],
                  &w3.lit[0]);
        const NegligibleSpecular::QuickStep& q = pair[k].negligible.quickStep();
        const Lane4 s = roundedToFloat(o.specular);
        const Lane4::Mask negligible = (Lane4::all(q.quickCosine) >= s) & (s >= Lane4::all(q.quickLeast)) &
                                       (o.cosine >= Lane4::all(q.leastCosine)) &
                                       (Lane4::all(q.greatestCosine) >= o.cosine) &
                                       (o.cosine * Lane4::all(q.perCosine) >= Lane4::all(q.quickPower));
        litBits[k] = {bits(o.facing < zero) ^ 15, bits(o.cosine > clearly), bits(negligible)};
    };
    light(std::integral_constant<int, 0>{});
    if (lights > 1) light(std::integral_constant<int, 1>{});
}

}  // namespace tallix
#endif
