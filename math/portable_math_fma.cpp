// plainPowerOf with each exact product error formed by one fused
// multiply-add: compiled with -mfma on x86 (cmake/flags.cmake), used where
// fusedMultiplyAddAvailable(); elsewhere never called.
#include "math/plain_power.h"

#if TALLIX_HAVE_AVX_PATH
#include <immintrin.h>
#endif

namespace tallix {

#if TALLIX_HAVE_AVX_PATH
namespace {

// a x b - p exactly, for p = a x b rounded: one rounding of the exact value.
struct ProductErrorByFma {
    Lane1 operator()(Lane1 a, Lane1 b, Lane1 p) const { return {__builtin_fma(a.v, b.v, -p.v)}; }
    Lane2 operator()(Lane2 a, Lane2 b, Lane2 p) const { return {_mm_fmsub_pd(a.v, b.v, p.v)}; }
};

}  // namespace

// flatten: the loop and the error term are compiled into these functions.
__attribute__((flatten)) Unnormalised<Lane1> plainPowerByFma(Lane1 magnitude, long n) {
    return plainPowerOf(magnitude, n, ProductErrorByFma{});
}

__attribute__((flatten)) Unnormalised<Lane2> plainPowersByFma(Lane2 magnitudes, long n) {
    return plainPowerOf(magnitudes, n, ProductErrorByFma{});
}
#else
Unnormalised<Lane1> plainPowerByFma(Lane1 magnitude, long n) { return plainPowerOf(magnitude, n, ProductErrorBySplitting{}); }
Unnormalised<Lane2> plainPowersByFma(Lane2 magnitudes, long n) {
    return plainPowerOf(magnitudes, n, ProductErrorBySplitting{});
}
#endif

}  // namespace tallix
