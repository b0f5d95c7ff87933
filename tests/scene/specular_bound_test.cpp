#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "scene/material.h"
#include "scene/specular_bound.h"

namespace tallix {
namespace {

// The greatest float cosine of each step of the bound, found by bisection
// between the points of a grid: there the power comes closest to its bound.
std::vector<float> stepEnds(const SpecularBound& bound) {
    std::vector<float> ends;
    constexpr int kGrid = 4000;
    for (int i = 0; i < kGrid; ++i) {
        float low = static_cast<float>(i) / kGrid, high = static_cast<float>(i + 1) / kGrid;
        if (bound.powerAtMost(low) == bound.powerAtMost(high)) continue;
        while (std::nextafter(low, 2.0f) < high) {
            const float middle = low + (high - low) / 2;
            (bound.powerAtMost(middle) == bound.powerAtMost(low) ? low : high) = middle;
        }
        ends.push_back(low);
    }
    return ends;
}

// Cosines to try: a grid, the floats on both sides of every step, the ends.
std::vector<double> cosinesToTry(const SpecularBound& bound) {
    std::vector<double> cosines;
    for (int i = -4000; i <= 4000; ++i) cosines.push_back(i / 4000.0);
    for (float end : stepEnds(bound))
        for (float x = std::nextafter(end, 0.0f), k = 0; k < 4; ++k, x = std::nextafter(x, 2.0f))
            cosines.push_back(x), cosines.push_back(-x);
    for (double x : {1.0, -1.0, 0.0, -0.0, std::nextafter(1.0, 0.0), 1e-300}) cosines.push_back(x);
    return cosines;
}

TEST(SpecularBound, BoundsEveryPower) {
    for (double shininess : {300.0, 1.0, 2.0, 7.5, 17.0, 300.1, 65536.0}) {
        const SpecularBound bound(shininess);
        int bounded = 0;
        for (double x : cosinesToTry(bound)) {
            const double limit = bound.powerAtMost(x);
            const double power = specularPower(x, shininess);
            if (!std::isfinite(limit)) continue;  // no claim
            EXPECT_LE(std::fabs(power), limit) << "x " << x << " shininess " << shininess;
            ++bounded;
        }
        EXPECT_GT(bounded, 0) << shininess;
    }
}

TEST(SpecularBound, NoBoundWhereThePowerDoesNotFall) {
    for (double shininess : {0.0, 0.5, -300.0, double(NAN), double(INFINITY), 1e6}) {
        const SpecularBound bound(shininess);
        for (double x : {0.0, 0.1, -0.1, 0.9}) EXPECT_EQ(bound.powerAtMost(x), INFINITY) << shininess;
    }
    // A fractional exponent makes a negative cosine's power NaN.
    const SpecularBound fractional(7.5);
    EXPECT_EQ(fractional.powerAtMost(-0.01), INFINITY);
    EXPECT_LT(fractional.powerAtMost(0.005), 1e-15);
    EXPECT_EQ(SpecularBound(300.0).powerAtMost(NAN), INFINITY);
}

// Whenever the term is called negligible, the full lit colour is the
// diffuse term to the last bit; and the frame's glossy material skips the
// power for nearly every cosine away from the highlight.
TEST(SpecularBound, NegligibleTermsLeaveTheColourAsItIs) {
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int skipped = 0, frameSkipped = 0, frameCases = 0;
    for (int trial = 0; trial < 200000; ++trial) {
        const bool frame = trial % 2 == 0;
        MaterialProps props{"m", {}, {0.3, 0.3, 0.3}, {0.2, 0.2, 0.2}, 300.0, 0.5, 1.0, 0.0};
        Light light{Vec4::point(), {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
        double d = unit(random);
        if (!frame) {
            for (int c = 0; c < 3; ++c) {
                props.diffuse[c] = unit(random);
                props.specular[c] = (unit(random) - 0.5) * 4;  // either sign
                light.specular[c] = unit(random) * 2;
                light.diffuse[c] = unit(random) * 2;
            }
            if (trial % 11 == 0) props.specular[1] = 0.0;  // no specular term there
            if (trial % 13 == 0) props.diffuse[2] = 0.0;   // a zero diffuse term: never negligible
            // Diffuse terms at a power of two, where the spacing below is halved.
            if (trial % 3 == 0) props.diffuse = {1.0, 0.5, 0.25}, d = std::ldexp(1.0, -static_cast<int>(unit(random) * 40));
            if (trial % 7 == 0) d = 0.0;
            props.shininess = trial % 5 == 0 ? 17.0 : 300.0;
        }
        const double s = unit(random) * 2 - 1;
        const SpecularBound bound(props.shininess);
        Rgb diffuse, full;
        phongDiffuse(props, light, d, diffuse);
        phongColourOfPower(props, light, d, specularPower(s, props.shininess), full);
        const bool negligible = NegligibleSpecular(props, light).holds(d, bound.powerAtMost(s));
        if (negligible) {
            ++skipped;
            EXPECT_EQ(diffuse, full) << "s " << s << " d " << d;
        }
        if (frame && std::fabs(s) < 0.8 && d > 1e-6) {
            ++frameCases;
            frameSkipped += negligible;
        }
        if (d == 0.0 || props.diffuse[2] == 0.0) {
            EXPECT_FALSE(negligible);
        }
    }
    EXPECT_EQ(frameSkipped, frameCases);
    EXPECT_GT(skipped, 100000);
}

// holdsAt decides as holds does with the bound's power, at every step's edge
// and on both sides of the step it tries first, for the frame's material
// and for others (fractional and small exponents, specular factors that
// leave no step to try).
TEST(SpecularBound, QuickTestDecidesAsTheBound) {
    const Light light{Vec4::point(), {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    const Light bright{Vec4::point(), {1, 1, 1}, {1, 1, 1}, {1e6, 1e6, 1e6}};
    int negligible = 0;
    for (double shininess : {300.0, 17.0, 7.5, 2.0, 0.5})
        for (const Light* l : {&light, &bright}) {
            const MaterialProps props{"m", {}, {0.3, 0.3, 0.3}, {0.2, 0.2, 0.2}, shininess, 0.5, 1.0, 0.0};
            const SpecularBound bound(shininess);
            const NegligibleSpecular pair(props, *l, bound);
            for (double s : cosinesToTry(bound))
                for (double d : {1.0, 0.5, 0.25, std::nextafter(0.25, 0.0), 0.1, 1e-3, 1e-9, 0.0, -0.5, double(NAN)}) {
                    const bool expected = pair.holds(d, bound.powerAtMost(s));
                    EXPECT_EQ(pair.holdsAt(bound, d, s), expected) << "s " << s << " d " << d << " n " << shininess;
                    negligible += expected;
                }
            EXPECT_EQ(pair.holdsAt(bound, 0.5, NAN), pair.holds(0.5, bound.powerAtMost(NAN)));
        }
    EXPECT_GT(negligible, 10000);
}

// At the edge: the cosine where the power comes closest to its bound, and the
// least diffuse cosine that still lets the term go. The sum must still round
// to the diffuse term; a bound looser by a few bits would fail here.
TEST(SpecularBound, NegligibleAtTheEdge) {
    const MaterialProps props{"m", {}, {0.3, 0.3, 0.3}, {0.2, 0.2, 0.2}, 300.0, 0.5, 1.0, 0.0};
    const Light light{Vec4::point(), {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    const SpecularBound bound(props.shininess);
    const NegligibleSpecular negligible(props, light);
    int edges = 0;
    for (float end : stepEnds(bound)) {
        const double limit = bound.powerAtMost(end);
        // The least diffuse cosine that passes, by bisection.
        double low = 0.0, high = 1.0;
        if (!negligible.holds(high, limit)) continue;
        for (int i = 0; i < 200; ++i) {
            const double middle = low + (high - low) / 2;
            (negligible.holds(middle, limit) ? high : low) = middle;
        }
        Rgb diffuse, full;
        phongDiffuse(props, light, high, diffuse);
        phongColourOfPower(props, light, high, specularPower(end, props.shininess), full);
        EXPECT_EQ(diffuse, full) << "cosine " << end << " d " << high;
        ++edges;
    }
    EXPECT_GE(edges, 3);
}

}  // namespace
}  // namespace tallix
