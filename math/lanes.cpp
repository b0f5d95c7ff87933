#include "math/lanes.h"

namespace tallix {

// __builtin_cpu_init first: these may be asked from static initialisers,
// before the compiler's own run-time set-up.
bool fourLanesAvailable() {
#if TALLIX_HAVE_AVX_PATH
    static const bool available = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));
    return available;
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
