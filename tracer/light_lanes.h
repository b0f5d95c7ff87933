#pragma once

#include "math/vec4.h"
#include "tracer/trace.h"

namespace tallix {

// What a hit needs of the way to a light, a hit and a light in each lane:
// written once for one hit's two lights side by side (Lane2) and for four
// hits side by side toward one light (Lane4, light_vectors_avx.cpp).
//
// t, the way from the hit to the light; u, t made unit; cosine, u · n (n
// the normal); r, u mirrored about n and made unit, the mirror ray's
// direction, whose start s lies off the hit along the mirror image before
// it is made unit; specular, r · v (v the unit way to the viewer); facing,
// t · n (the surface faces the light unless it is below zero); distance2,
// t · t. Each as the plain trace computes it.
template <class L>
struct LightLanes {
    L tx, ty, tz, ux, uy, uz, cosine, rx, ry, rz, sx, sy, sz, specular, facing, distance2;
};

template <class L>
inline LightLanes<L> lightLanes(L px, L py, L pz, L hx, L hy, L hz, L nx, L ny, L nz, L vx, L vy, L vz) {
    LightLanes<L> o;
    o.tx = px - hx, o.ty = py - hy, o.tz = pz - hz;
    unitLanes(o.tx, o.ty, o.tz, o.ux, o.uy, o.uz);
    o.cosine = o.ux * nx + o.uy * ny + o.uz * nz;
    // mirrorAbout
    const L twice = L::all(2.0) * o.cosine;
    const L mx = twice * nx - o.ux, my = twice * ny - o.uy, mz = twice * nz - o.uz;
    unitLanes(mx, my, mz, o.rx, o.ry, o.rz);
    // offsetPoint
    const L offset = L::all(tracing::kStartOffset);
    o.sx = hx + offset * mx, o.sy = hy + offset * my, o.sz = hz + offset * mz;
    o.specular = o.rx * vx + o.ry * vy + o.rz * vz;
    o.facing = o.tx * nx + o.ty * ny + o.tz * nz;
    o.distance2 = o.tx * o.tx + o.ty * o.ty + o.tz * o.tz;
    return o;
}

}  // namespace tallix
