#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "math/portable_math.h"

namespace tallix {
namespace {

// Correctly rounded values, checked with exact rational arithmetic. The first
// of each group are cases the C libraries get wrong in the last bit: glibc for
// these orbit angles and powers, the mingw runtime for others.
TEST(PortableMath, CorrectlyRoundedTrigonometry) {
    struct Case {
        double x, sine, cosine;
    } cases[] = {
        {23.199999999999982, -0x1.ded3d5814f975p-1, -0x1.6a9790396a829p-2},  // frame 58 of the Y orbit
        {74.799999999999983, -0x1.20588af7bffc1p-1, 0x1.a715ae8f042b6p-1},   // frame 187
        {116.00000000000057, 0x1.e4aeba85c8c2dp-3, -0x1.f174881799be7p-1},   // frame 290
        {0.4, 0x1.8ec3ae92b676bp-2, 0x1.d7954e7dba2f8p-1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(portableSin(c.x), c.sine) << c.x;
        EXPECT_EQ(portableCos(c.x), c.cosine) << c.x;
    }
    EXPECT_TRUE(std::signbit(portableSin(-0.0)));
    EXPECT_EQ(portableCos(0.0), 1.0);
    EXPECT_TRUE(std::isnan(portableSin(std::numeric_limits<double>::infinity())));
    // Past the reduction's range, the C library's value at run time (not
    // the compiler's, which may round differently).
    volatile double far = 1e9;
    EXPECT_EQ(portableSin(far), std::sin(far));
}

TEST(PortableMath, CorrectlyRoundedWholePowers) {
    struct Case {
        double base, exponent, power;
    } cases[] = {
        {0x1.96c9a8p-4, 300, 0x1.5b37a208e2251p-1000},  // glibc rounds the other way
        {0x1.9736fcp-4, 300, 0x1.dbad3a48eea3bp-1000},
        {0x1.80537ap-4, 300, 0x0.39ecdf1627065p-1022},  // subnormal, rounded once
        {-0x1.80537ap-4, 300, 0x0.39ecdf1627065p-1022},  // even exponent
        {0.5, 3, 0.125},
        {-2.0, 3, -8.0},
        {1.0, 65536, 1.0},
        {0.07, 300, 0.0},  // far below the smallest subnormal
        {3.0, 0, 1.0},
        {2.0, 1100, std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) EXPECT_EQ(portablePow(c.base, c.exponent), c.power) << c.base << "^" << c.exponent;
    EXPECT_TRUE(std::signbit(portablePow(-0.07, 301)));
    // Exponents that are not whole, or out of range: the C library's pow.
    EXPECT_EQ(portablePow(0.9, 300.5), std::pow(0.9, 300.5));
    EXPECT_EQ(portablePow(0.9, -2.0), std::pow(0.9, -2.0));
    EXPECT_EQ(portablePow(0.0, 300.0), 0.0);
}

// Where the processor has fused multiply-add, the product errors come from
// it; the DLL may run on one without. Every float from 1/8 to 1 in steps of
// 61 ulps (and its negative) to the frame's 300th, plus other exponents,
// must come out the same both ways.
TEST(PortableMath, PowersAgreeWithAndWithoutFusedProducts) {
    long checked = 0;
    for (float x = 0.125f; x <= 1.0f; x = std::nextafter(x + 60 * (std::nextafter(x, 2.0f) - x), 2.0f)) {
        for (const double base : {static_cast<double>(x), -static_cast<double>(x)}) {
            const double p = portablePowBySplitting(base, 300.0);
            ASSERT_EQ(portablePow(base, 300.0), p) << base;
            ++checked;
        }
    }
    EXPECT_GT(checked, 200000);
    for (const double exponent : {2.0, 7.0, 64.0, 301.0, 4097.0, 65535.0})
        for (const double base : {0.999999, 1.000001, 0.73, -1.3, 1e-3})
            EXPECT_EQ(portablePow(base, exponent), portablePowBySplitting(base, exponent)) << base << "^" << exponent;
}

// Two powers side by side: the same bits as one at a time, whether both
// lanes take the common path or not.
TEST(PortableMath, PowersInPairsAreThePowersOneAtATime) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> cosine(-1.0f, 1.0f);
    const double odd[] = {0.0, -0.0, 1e-310, 0.05, -0.1, 1.0, -1.0, 3.0, 1e300, std::nan(""),
                          std::numeric_limits<double>::infinity()};
    for (const double exponent : {300.0, 301.0, 2.0, 0.0, 1.0, 300.5, -3.0, 70000.0}) {
        for (int i = 0; i < 20000; ++i) {
            double a = cosine(rng), b = cosine(rng);
            if (i % 10 == 0) a = odd[i / 10 % 11];
            if (i % 7 == 0) b = odd[i / 7 % 11];
            const double ea = portablePow(a, exponent), eb = portablePow(b, exponent);
            for (const bool splitting : {false, true}) {
                double pa = 0.0, pb = 0.0;
                (splitting ? portablePowsBySplitting : portablePows)(a, b, exponent, pa, pb);
                ASSERT_TRUE(pa == ea || (std::isnan(pa) && std::isnan(ea))) << a << "^" << exponent;
                ASSERT_TRUE(pb == eb || (std::isnan(pb) && std::isnan(eb))) << b << "^" << exponent;
                ASSERT_EQ(std::signbit(pa), std::signbit(ea)) << a << "^" << exponent;
                ASSERT_EQ(std::signbit(pb), std::signbit(eb)) << b << "^" << exponent;
            }
        }
    }
}

}  // namespace
}  // namespace tallix
