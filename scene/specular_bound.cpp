#include "scene/specular_bound.h"

#include "math/portable_math.h"

#include <algorithm>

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

NegligibleSpecular::NegligibleSpecular(const MaterialProps& props, const Light& light) {
    // Component c of the lit colour is D + T, D = fl(K·d) with K = fl(ld·pd)
    // and T = fl(F·p) with F = fl(ls·ps), as phongColourOfPower rounds them.
    // While D is normal, the doubles next to it are at least |D|·2^-53 away,
    // so D + T rounds to D once |T| <= |D|·2^-55. With |p| <= B that holds
    // when B·|F| <= d·|K|·2^-56: the spare factor of two covers |D| falling
    // short of d·|K| and the roundings of T, of the ratio and of d·perCosine.
    double ratio = INFINITY, least = 0.0, greatest = 0.0;
    for (int c = 0; c < 3; ++c) {
        const double k = std::fabs(light.diffuse[c] * props.diffuse[c]);
        const double f = std::fabs(light.specular[c] * props.specular[c]);
        // A zero diffuse term is changed by any nonzero power; an infinite
        // factor makes T NaN even for a zero power.
        if (!(k > 0.0 && k < 0x1p900 && f < 0x1p900)) return;
        if (f > 0.0) ratio = std::min(ratio, k / f);
        // d·|K| between 2^-900 and 2^900 keeps D normal, and far from both ends.
        least = std::max(least, 0x1p-900 / k);
        greatest = greatest == 0.0 ? 0x1p900 / k : std::min(greatest, 0x1p900 / k);
    }
    step_.leastCosine = least;
    // Cosines of unit vectors; the caps keep d·perCosine finite, so that an
    // unbounded power never passes (a NaN power would make even 0·p NaN).
    step_.greatestCosine = std::min(greatest, 16.0);
    step_.perCosine = std::min(ratio, 0x1p100) * 0x1p-56;
}

NegligibleSpecular::NegligibleSpecular(const MaterialProps& props, const Light& light, const SpecularBound& bound)
    : NegligibleSpecular(props, light) {
    // Diffuse cosines from a quarter up: most of a lit surface.
    constexpr double kMostDiffuseCosines = 0.25;
    double greatest = 0.0;
    for (int j = 0; j < bound.steps_; ++j) {
        greatest = std::max(greatest, bound.power_[j]);
        if (!holds(kMostDiffuseCosines, greatest)) break;
        step_.quickCosine = bound.cosine_[j];
        step_.quickPower = greatest;
    }
    // Rounded cosines s with |s| <= quickCosine, and s >= 0 unless every
    // sign is bounded: the same test on s alone (none while quickCosine is -1).
    step_.quickLeast = bound.anySign_ ? -step_.quickCosine : 0.0;
}

}  // namespace tallix
