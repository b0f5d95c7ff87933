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
        // The first step at or above x, counted over every step without
        // a branch on each (where the search stops follows the highlights,
        // which no predictor learns): the steps rise, the unused ones are
        // infinite, and past the last (or for NaN) the power is kNone.
        int j = 0;
        for (int k = 0; k < kMaxSteps; ++k) j += !(x <= cosine_[k]);
        return power_[j];
    }

private:
    friend class NegligibleSpecular;
    static constexpr double kNone = INFINITY;
    static constexpr int kMaxSteps = 10;
    int steps_ = 0;
    bool anySign_ = false;  // a whole exponent: a negative cosine's power is bounded too
    double cosine_[kMaxSteps] = {INFINITY, INFINITY, INFINITY, INFINITY, INFINITY,
                                 INFINITY, INFINITY, INFINITY, INFINITY, INFINITY};
    double power_[kMaxSteps + 1] = {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
};

// For one material under one light: whether adding light.specular ·
// props.specular · p to each diffuse term light.diffuse · props.diffuse · d
// leaves all three unchanged, for every p with |p| <= powerBound. Worked
// out once per pair as a least diffuse cosine per unit of power bound.
class NegligibleSpecular {
public:
    NegligibleSpecular(const MaterialProps& props, const Light& light);
    // The same, ready for holdsAt on a material of `bound`.
    NegligibleSpecular(const MaterialProps& props, const Light& light, const SpecularBound& bound);

    bool holds(double diffuseCosine, double powerBound) const {
        return diffuseCosine >= step_.leastCosine && diffuseCosine <= step_.greatestCosine &&
               powerBound <= diffuseCosine * step_.perCosine;
    }
    // holds(diffuseCosine, bound.powerAtMost(specularCosine)), with the
    // bound given at construction. Most cosines are settled at once by one
    // step of the bound, chosen for the pair: the widest whose power (or a
    // lesser step's) still lets most diffuse cosines pass. Every cosine up
    // to that step's has a bound at most that power.
    bool holdsAt(const SpecularBound& bound, double diffuseCosine, double specularCosine) const {
        const double s = static_cast<double>(static_cast<float>(specularCosine));
        if (s <= step_.quickCosine && s >= step_.quickLeast && holds(diffuseCosine, step_.quickPower)) return true;
        return holds(diffuseCosine, bound.powerAtMost(specularCosine));
    }

    // What holdsAt's first step reads, for lanes of hits on one sphere
    // (tracer/light_vectors_avx.cpp). The step bounds the rounded
    // specular cosines from quickLeast to quickCosine: |s| up to the step's
    // cosine, of either sign where the exponent is whole (quickLeast
    // -quickCosine), else from zero on; none for a cosine of -1.
    struct QuickStep {
        double quickCosine = -1.0, quickLeast = 0.0;
        // No cosine passes unless the constructor finds the pair fit.
        double leastCosine = INFINITY, greatestCosine = 0.0, perCosine = 0.0;
        // The greatest power of the steps up to the one tried first.
        double quickPower = INFINITY;
    };
    const QuickStep& quickStep() const { return step_; }

private:
    QuickStep step_;
};

}  // namespace tallix
