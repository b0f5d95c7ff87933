#include "math/lanes.h"

namespace tallix {

// __builtin_cpu_init first: these may be asked from static initialisers,
// before the compiler's own run-time set-up.
bool fourLanesAvailable() {
#if TALLIX_HAVE_AVX_PATH
    static const bool available = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));
    return available;
#elif TALLIX_HAVE_FOUR_LANES
    return true;  // a wasm SIMD module runs only where the engine has SIMD
#else
    return false;
#endif
}

bool fusedMultiplyAddAvailable() {
#if TALLIX_HAVE_AVX_PATH
    static const bool available = (__builtin_cpu_init(), __builtin_cpu_supports("fma"));
    return available;
#else
    return false;
#endif
}

}  // namespace tallix
