/*
 * Scales floating-point samples to 16-bit or 32-bit integers through one template.
 */
#include "tools/common/float_samples.h"

#include <cmath>

namespace tallix {

namespace {

template <typename Sample>
Sample floatToSample(double x, double scale, double lowest, double highest) {
    const double scaled = std::round(x * scale);
    if (!(scaled >= lowest)) return static_cast<Sample>(lowest);  // NaN fails every comparison
    // 1.0 scales to 32768 and becomes 32767. The clamp must precede the cast, which is undefined
    // for values out of range.
    if (scaled > highest) return static_cast<Sample>(highest);
    return static_cast<Sample>(scaled);
}

}  // namespace

short floatToSample16(double x) { return floatToSample<short>(x, 32768.0, -32768.0, 32767.0); }

int floatToSample32(double x) { return floatToSample<int>(x, 2147483648.0, -2147483648.0, 2147483647.0); }

}  // namespace tallix
