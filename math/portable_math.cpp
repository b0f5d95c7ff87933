#include "math/portable_math.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "math/lanes.h"
#include "math/plain_power.h"

namespace tallix {

namespace {

// Double-double arithmetic: a value hi + lo with |lo| <= ulp(hi) / 2. Every
// step is exact or within about 2^-104 of its value; it relies on each
// operation being rounded on its own (no fused multiply-add).
struct DD {
    double hi;
    double lo;
};

DD quickTwoSum(double a, double b) {  // |a| >= |b|
    const double s = a + b;
    return {s, b - (s - a)};
}

DD twoSum(double a, double b) {
    const double s = a + b;
    const double v = s - a;
    return {s, (a - (s - v)) + (b - v)};
}

void split(double a, double& high, double& low) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    high = c - (c - a);
    low = a - high;
}

DD twoProd(double a, double b) {
    const double p = a * b;
    double ah, al, bh, bl;
    split(a, ah, al);
    split(b, bh, bl);
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

DD add(const DD& a, const DD& b) {
    DD s = twoSum(a.hi, b.hi);
    const DD t = twoSum(a.lo, b.lo);
    s = quickTwoSum(s.hi, s.lo + t.hi);
    return quickTwoSum(s.hi, s.lo + t.lo);
}

DD mul(const DD& a, const DD& b) {
    const DD p = twoProd(a.hi, b.hi);
    return quickTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

DD square(const DD& a) {
    const double p = a.hi * a.hi;
    double h, l;
    split(a.hi, h, l);
    const double err = ((h * h - p) + 2.0 * h * l) + l * l;
    return quickTwoSum(p, err + 2.0 * a.hi * a.lo);
}

DD divide(const DD& a, double b) {
    const double q1 = a.hi / b;
    const DD p = twoProd(q1, b);
    const double q2 = ((a.hi - p.hi) - p.lo + a.lo) / b;
    return quickTwoSum(q1, q2);
}

// pi/2 in five parts, the first four of 28 bits so that k times each is
// exact for k < 2^25.
constexpr double kHalfPi[5] = {0x1.921fb54000000p+0, 0x1.10b4610000000p-30, 0x1.a626330000000p-58,
                               0x1.45c06e0000000p-86, 0x1.cd129024e088ap-115};
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kLargestQuadrant = 33554432.0;  // 2^25

// (-1)^(n/2) / n! for n = 0 .. 29.
struct TaylorTerms {
    DD c[30];
    TaylorTerms() {
        DD f{1.0, 0.0};
        for (int n = 0; n < 30; ++n) {
            if (n > 0) f = divide(f, n);
            c[n] = (n / 2) % 2 ? DD{-f.hi, -f.lo} : f;
        }
    }
};

const TaylorTerms& taylor() {
    static const TaylorTerms terms;
    return terms;
}

// sin r and cos r for |r| <= pi/4 (and a little), by their series to r^29.
DD sinSeries(const DD& r) {
    const DD r2 = mul(r, r);
    DD sum = taylor().c[29];
    for (int n = 27; n >= 1; n -= 2) sum = add(mul(sum, r2), taylor().c[n]);
    return mul(sum, r);
}

DD cosSeries(const DD& r) {
    const DD r2 = mul(r, r);
    DD sum = taylor().c[28];
    for (int n = 26; n >= 0; n -= 2) sum = add(mul(sum, r2), taylor().c[n]);
    return sum;
}

// x = k pi/2 + r, |r| <= pi/4 (Cody and Waite).
bool reduce(double x, DD& r, int& quadrant) {
    const double k = std::nearbyint(x * kTwoOverPi);
    if (!(std::fabs(k) < kLargestQuadrant)) return false;
    r = {x - k * kHalfPi[0], 0.0};  // exact: k x the first part is exact and near x
    for (int i = 1; i < 4; ++i) r = add(r, {-(k * kHalfPi[i]), 0.0});
    const DD last = twoProd(k, kHalfPi[4]);
    r = add(r, {-last.hi, -last.lo});
    quadrant = static_cast<int>(static_cast<long long>(k) & 3);
    return true;
}

// magnitude^n for powers that leave the normal range on the way: each
// product is brought back to [0.5, 1) by an exact power of two, kept apart as
// an exponent, and the result is rounded once, to the subnormal grid by hand
// where it lands there, so that it is not rounded twice.
double scaledPower(double magnitude, long n) {
    struct Scaled {
        DD value;
        long exponent;  // value x 2^exponent
        void normalise() {
            int s;
            value.hi = std::frexp(value.hi, &s);
            value.lo = std::ldexp(value.lo, -s);
            exponent += s;
        }
    };
    Scaled result{{1.0, 0.0}, 0}, power{{magnitude, 0.0}, 0};
    power.normalise();
    for (long k = n; k > 0; k >>= 1) {
        if (k & 1) {
            result.value = mul(result.value, power.value);
            result.exponent += power.exponent;
            result.normalise();
        }
        if (k > 1) {
            power.value = square(power.value);
            power.exponent *= 2;
            power.normalise();
        }
    }
    const long scale = result.exponent;
    if (scale > 1100) return std::numeric_limits<double>::infinity();
    if (scale >= -1021) return std::ldexp(result.value.hi, static_cast<int>(scale));
    if (scale < -1200) return 0.0;
    const double h = std::ldexp(result.value.hi, static_cast<int>(scale + 1074));
    const double l = std::ldexp(result.value.lo, static_cast<int>(scale + 1074));
    double units = std::nearbyint(h);  // ties to even
    const double rest = (h - units) + l;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(units, 2.0) != 0.0)) units += 1.0;
    if (rest < -0.5 || (rest == -0.5 && std::fmod(units, 2.0) != 0.0)) units -= 1.0;
    return std::ldexp(units, -1074);
}

DD plainPower(double magnitude, long n, bool productErrorsByFma) {
    const Unnormalised<Lane1> p = productErrorsByFma ? plainPowerByFma(Lane1{magnitude}, n)
                                                     : plainPowerOf(Lane1{magnitude}, n, ProductErrorBySplitting{});
    return {p.a.v, p.b.v};
}

DD negate(const DD& a) { return {-a.hi, -a.lo}; }

}  // namespace

double portableSin(double x) {
    DD r;
    int q;
    if (!std::isfinite(x) || !reduce(x, r, q)) return std::sin(x);
    if (x == 0.0) return x;  // keeps the sign of zero
    const DD v = q == 0 ? sinSeries(r) : q == 1 ? cosSeries(r) : q == 2 ? negate(sinSeries(r)) : negate(cosSeries(r));
    return v.hi;
}

double portableCos(double x) {
    DD r;
    int q;
    if (!std::isfinite(x) || !reduce(x, r, q)) return std::cos(x);
    const DD v = q == 0 ? cosSeries(r) : q == 1 ? negate(sinSeries(r)) : q == 2 ? negate(cosSeries(r)) : sinSeries(r);
    return v.hi;
}

namespace {

// Whether base^n (n >= 2) takes the plain path: finite, not zero, with the
// power and every partial product in the normal range.
// e with magnitude in [2^(e-1), 2^e), read off its bits (0 for subnormals).
long binade(double magnitude) {
    std::uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    return static_cast<long>((bits >> 52) & 0x7ff) - 1022;
}

// For a finite, non-zero magnitude in binade e.
bool plainCase(double magnitude, long e, long n) {
    return magnitude <= 1.0 ? static_cast<double>(e - 1) * static_cast<double>(n) >= -900.0
                            : static_cast<double>(e) * static_cast<double>(n) <= 1000.0;
}

bool plainCase(double base, long n) {
    const double magnitude = std::fabs(base);
    return std::isfinite(magnitude) && magnitude != 0.0 && plainCase(magnitude, binade(magnitude), n);
}

double power(double base, double exponent, bool productErrorsByFma) {
    if (!(exponent >= 0.0 && exponent <= 65536.0) || !std::isfinite(base) || base == 0.0)
        return std::pow(base, exponent);
    const long n = static_cast<long>(exponent);
    if (static_cast<double>(n) != exponent) return std::pow(base, exponent);
    if (n == 0) return 1.0;
    if (n == 1) return base;
    const bool negative = base < 0.0 && (n & 1);
    const double magnitude = std::fabs(base);

    const long e = binade(magnitude);
    // Far below half the smallest subnormal: +0, or -0 for a negative base
    // and an odd exponent.
    if (static_cast<double>(e) * static_cast<double>(n) < -1100.0) return negative ? -0.0 : 0.0;

    // The common case, as in lighting: the power and every partial product
    // stay in the normal range, so plain squaring in double-double needs no
    // scaling. Otherwise each product is scaled back by an exact power of two.
    const bool plain = plainCase(magnitude, e, n);
    const double sign = negative ? -1.0 : 1.0;
    if (plain) {
        const DD p = plainPower(magnitude, n, productErrorsByFma);
        return sign * (p.hi + p.lo);
    }
    if (magnitude < 1.0 && n <= 900) {
        // Far below half the smallest subnormal (2^-1075): zero. The product
        // is good to far better than the margin.
        if (static_cast<double>(n) * std::log2(magnitude) < -1080.0) return sign * 0.0;
        // magnitude = y x 2^k with y in [0.5, 1), exactly: y^n and every
        // partial product stay above 2^-900, so the plain squaring holds,
        // and where the result is normal, scaling it back is exact.
        int k;
        const double y = std::frexp(magnitude, &k);
        const DD p = plainPower(y, n, productErrorsByFma);
        const double value = p.hi + p.lo;
        const long scale = static_cast<long>(k) * n;
        int valueExponent;
        std::frexp(value, &valueExponent);
        if (valueExponent - 1 + scale >= -1022) return sign * std::ldexp(value, static_cast<int>(scale));
    }
    // Subnormal results, and powers of larger bases, scaled step by step.
    return sign * scaledPower(magnitude, n);
}

void pows(double base0, double base1, double exponent, bool productErrorsByFma, double& power0, double& power1) {
    // Both in the plain case of power, with the one exponent: the same loop
    // in two lanes. Anything else, one at a time.
    if (exponent >= 2.0 && exponent <= 65536.0 && static_cast<double>(static_cast<long>(exponent)) == exponent &&
        plainCase(base0, static_cast<long>(exponent)) && plainCase(base1, static_cast<long>(exponent))) {
        const long n = static_cast<long>(exponent);
        const Lane2 magnitudes = Lane2::of(std::fabs(base0), std::fabs(base1));
        const Unnormalised<Lane2> p = productErrorsByFma ? plainPowersByFma(magnitudes, n)
                                                         : plainPowerOf(magnitudes, n, ProductErrorBySplitting{});
        const Lane2 value = p.a + p.b;
        const double value0 = value.first(), value1 = value.second();
        power0 = (base0 < 0.0 && (n & 1)) ? -value0 : value0;
        power1 = (base1 < 0.0 && (n & 1)) ? -value1 : value1;
        return;
    }
    power0 = power(base0, exponent, productErrorsByFma);
    power1 = power(base1, exponent, productErrorsByFma);
}

}  // namespace

double portablePow(double base, double exponent) { return power(base, exponent, fusedMultiplyAddAvailable()); }

double portablePowBySplitting(double base, double exponent) { return power(base, exponent, false); }

void portablePows(double base0, double base1, double exponent, double& power0, double& power1) {
    pows(base0, base1, exponent, fusedMultiplyAddAvailable(), power0, power1);
}

void portablePowsBySplitting(double base0, double base1, double exponent, double& power0, double& power1) {
    pows(base0, base1, exponent, false, power0, power1);
}

}  // namespace tallix
