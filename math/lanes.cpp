#include "math/lanes.h"

namespace tallix {

bool fourLanesAvailable() {
#if TALLIX_HAVE_AVX_PATH
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

}  // namespace tallix
