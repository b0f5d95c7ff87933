#pragma once

// The common path of portablePow (math/portable_math.cpp), written once over
// the lanes of math/lanes.h, one power in each; its form with fused
// multiply-adds lives in portable_math_fma.cpp, compiled for FMA.
#include "math/lanes.h"

namespace tallix {

// The unnormalised result of plainPowerOf.
template <class Real>
struct Unnormalised {
    Real a, b;
};

// magnitude^n for powers whose every partial product stays in the normal
// range, as in lighting. Each step keeps its product a as a plain double and
// gathers the rest, the exactly formed rounding error of the product
// included, in b, unnormalised: the chain of squarings then waits on one
// multiplication per step, not on a renormalisation. b stays within about
// n x 2^-53 of a and is itself good to about 2^-53 of that; a + b is rounded
// once at the end.
//
// The rounding error of a product is exact whichever way it is formed, so
// the two forms give the same bits: Dekker's splitting (below), or one fused
// multiply-add where the processor has it (portable_math_fma.cpp; only ever for this
// exact error, never to fuse the arithmetic itself).
template <class Real, class ProductError>
inline Unnormalised<Real> plainPowerOf(Real magnitude, long n, ProductError productError) {
    Real ra = Real::all(1.0), rb = Real::all(0.0);  // the result so far
    Real pa = magnitude, pb = Real::all(0.0);        // magnitude^(2^i)
    for (long k = n;;) {
        if (k & 1) {
            const Real p = ra * pa;
            rb = productError(ra, pa, p) + (ra * pb + pa * rb) + rb * pb;
            ra = p;
        }
        k >>= 1;
        if (k == 0) break;
        const Real p = pa * pa;
        pb = productError(pa, pa, p) + (Real::all(2.0) * pa * pb + pb * pb);
        pa = p;
    }
    return {ra, rb};
}

// a x b - p exactly, for p = a x b rounded, by Dekker's splitting.
struct ProductErrorBySplitting {
    template <class Real>
    static void split(const Real& a, Real& high, Real& low) {
        const Real c = Real::all(134217729.0) * a;  // 2^27 + 1
        high = c - (c - a);
        low = a - high;
    }
    template <class Real>
    Real operator()(const Real& a, const Real& b, const Real& p) const {
        Real ah, al, bh, bl;
        split(a, ah, al);
        split(b, bh, bl);
        return ((ah * bh - p) + ah * bl + al * bh) + al * bl;
    }
};


// plainPowerOf with each product error formed by one fused multiply-add
// (portable_math_fma.cpp): only where fusedMultiplyAddAvailable().
Unnormalised<Lane1> plainPowerByFma(Lane1 magnitude, long n);
Unnormalised<Lane2> plainPowersByFma(Lane2 magnitudes, long n);

}  // namespace tallix
