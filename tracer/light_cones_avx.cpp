// LightCones' cone tests, four entries at a time: compiled for AVX, used
// where the processor has it (fourLanes_).
#include "tracer/light_cones.h"

#if TALLIX_HAVE_AVX_PATH
#include "math/lanes_avx.h"
#endif

namespace tallix {

#if TALLIX_HAVE_AVX_PATH
unsigned LightCones::ruledOutOfFour(const double* ax, const double* ay, const double* az, const double* limit,
                                    const Vec4& d) {
    return static_cast<unsigned>(bits(coneRuledOut(Lane4::load(ax), Lane4::load(ay), Lane4::load(az),
                                                   Lane4::load(limit), Lane4::all(d.x), Lane4::all(d.y),
                                                   Lane4::all(d.z))));
}

std::uint64_t LightCones::ruledOutFourAtATime(const double* ax, const double* ay, const double* az,
                                              const double* limit, int count, const Vec4& d) {
    const Lane4 dx = Lane4::all(d.x), dy = Lane4::all(d.y), dz = Lane4::all(d.z);
    std::uint64_t ruledOut = 0;
    for (int k = 0; k < count; k += 4)
        ruledOut |= static_cast<std::uint64_t>(bits(coneRuledOut(Lane4::load(ax + k), Lane4::load(ay + k),
                                                                 Lane4::load(az + k), Lane4::load(limit + k), dx, dy,
                                                                 dz)))
                    << k;
    return ruledOut;
}
#else
// Never called: fourLanes_ stays false.
unsigned LightCones::ruledOutOfFour(const double*, const double*, const double*, const double*, const Vec4&) {
    return 0;
}
std::uint64_t LightCones::ruledOutFourAtATime(const double*, const double*, const double*, const double*, int,
                                              const Vec4&) {
    return 0;
}
#endif

}  // namespace tallix
