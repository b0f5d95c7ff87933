#pragma once

#include <cmath>

#include "scene/light.h"
#include "scene/material.h"

namespace tallix {

// When the Phong power need not be raised at all. A lit component is the
// diffuse term plus the specular factor times the power (phongColourOfPower);
// once that product is below a quarter of the spacing of doubles around the
// diffuse term, the sum rounds back to the diffuse term whatever the power
// is. With the large exponents of glossy materials that holds nearly
// everywhere away from the highlight, and the power is the dearest step of
// lighting a point.
//
// The bounds are upper bounds of the power at a few cosines, worked out once
// per exponent with the power itself, so they hold to the last bit.
class SpecularBound {
public:
    // `shininess` as the material holds it (specularPower rounds it).
    explicit SpecularBound(double shininess);

    // An upper bound of |specularPower(cosine, shininess)|, or +inf.
    double powerAtMost(double cosine) const {
        const double x = std::fabs(static_cast<double>(static_cast<float>(cosine)));
        if (!anySign_ && !(static_cast<float>(cosine) >= 0.0f)) return kNone;
        for (int j = 0; j < steps_; ++j)
            if (x <= cosine_[j]) return power_[j];
        return kNone;
    }

private:
    static constexpr double kNone = INFINITY;
    static constexpr int kMaxSteps = 10;
    int steps_ = 0;
    bool anySign_ = false;  // a whole exponent: a negative cosine's power is bounded too
    double cosine_[kMaxSteps] = {};
    double power_[kMaxSteps] = {};
};

// Whether adding light.specular · props.specular · p to each diffuse term
// leaves all three unchanged, for every p with |p| <= powerBound.
inline bool specularNegligible(const Rgb& diffuseTerm, const MaterialProps& props, const Light& light,
                               double powerBound) {
    // The product's own roundings, and a spare factor of two (the bound is
    // a quarter of the spacing, the test an eighth) for any underflow.
    constexpr double kSlack = 1.0 + 0x1p-48;
    for (int c = 0; c < 3; ++c) {
        const double term = std::fabs(diffuseTerm[c]);
        const double factor = std::fabs(light.specular[c] * props.specular[c]);
        // A normal, finite diffuse term well clear of the subnormals, so
        // that the scaling by a power of two below is exact.
        if (!(term >= 0x1p-960 && term <= 0x1p1000)) return false;
        if (!(factor * powerBound * kSlack <= term * 0x1p-56)) return false;
    }
    return true;
}

}  // namespace tallix
