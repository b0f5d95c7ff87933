#include "scene/specular_bound.h"

#include "math/portable_math.h"

namespace tallix {

SpecularBound::SpecularBound(double shininess) {
    const double n = static_cast<double>(static_cast<float>(shininess));
    // Smaller exponents leave the power large (and below 1 it no longer
    // falls with the cosine); NaN and infinities need the power itself.
    if (!(n >= 1.0 && n <= 0x1p16)) return;
    anySign_ = n == std::floor(n);
    // Cosines whose powers are about 2^-m: the largest m first, so that the
    // first cosine at or above |x| gives the tightest bound.
    static constexpr double kExponents[kMaxSteps] = {400, 200, 120, 90, 75, 68, 62, 58, 54, 50};
    for (double m : kExponents) {
        const double x = std::pow(2.0, -m / n);
        if (!(x > 0.0 && x < 1.0) || (steps_ > 0 && x <= cosine_[steps_ - 1])) continue;
        // The power is within an ulp of x^n (correctly rounded where whole),
        // and grows with |x|: a little above it bounds every smaller cosine.
        const double power = portablePow(x, n) * (1.0 + 0x1p-30);
        if (!(power >= 0.0 && power < 1.0)) continue;
        cosine_[steps_] = x;
        power_[steps_] = power;
        ++steps_;
    }
}

}  // namespace tallix
