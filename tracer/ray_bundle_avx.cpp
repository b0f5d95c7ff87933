// RayBundles' test, four spheres at a time: compiled for AVX, used where the
// processor has it (fourLanes_).
#include "tracer/ray_bundle.h"

#if TALLIX_HAVE_FOUR_LANES
#include "math/lanes_avx.h"
#endif

namespace tallix {

#if TALLIX_HAVE_FOUR_LANES
std::uint64_t RayBundles::ruledOutFour(const Bundle& b) const {
    std::uint64_t ruledOut = 0;
    for (int k = 0; k < count_; k += 4)
        ruledOut |= static_cast<std::uint64_t>(bits(bundleRulesOut(b, Lane4::load(&cx_[k]), Lane4::load(&cy_[k]),
                                                                   Lane4::load(&cz_[k]), Lane4::load(&r_[k]),
                                                                   Lane4::load(&scale_[k]))))
                    << k;
    return ruledOut;
}
#else
// Never called: fourLanes_ stays false.
std::uint64_t RayBundles::ruledOutFour(const Bundle&) const { return 0; }
#endif

}  // namespace tallix
