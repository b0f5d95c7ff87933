// The primary directions of four columns side by side: compiled for AVX,
// used where the processor has it (fourLanes_).
#include "tracer/render.h"

#if TALLIX_HAVE_FOUR_LANES
#include "math/lanes_avx.h"
#endif

namespace tallix {

#if TALLIX_HAVE_FOUR_LANES
void ImagePlane::fourDirections(const Vec4& rowOffset, int column, int count, Vec4* out) const {
    Lane4 x, y, z;
    directionLanes(rowOffset, Lane4::of(column, column + 1, column + 2, column + 3), x, y, z);
    double ux[4], uy[4], uz[4];
    x.store(ux), y.store(uy), z.store(uz);
    for (int lane = 0; lane < count; ++lane) out[lane] = Vec4::direction(ux[lane], uy[lane], uz[lane]);
}
#else
// Never called: fourLanes_ stays false.
void ImagePlane::fourDirections(const Vec4&, int, int, Vec4*) const {}
#endif

}  // namespace tallix
