/*
 * Compares vector results component by component with exact equality, choosing inputs whose
 * results are exact or round predictably. Besides x, y and z, the checks follow w through each
 * operation, since it separates points from directions. The last tests pin down rounding and the
 * zero vector.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "math/vec4.h"

namespace tallix {
namespace {

void expectVec(const Vec4& v, double x, double y, double z, double w) {
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
    EXPECT_EQ(v.w, w);
}

TEST(Vec4, KindsAndDefaults) {
    expectVec(Vec4::point(), 0, 0, 0, 1);
    expectVec(Vec4::direction(), 0, 0, 0, 0);
    expectVec(Vec4(), 0, 0, 0, 0);
    expectVec(Vec4::point(1, 2, 3), 1, 2, 3, 1);
}

TEST(Vec4, DifferenceAndScalingGiveDirections) {
    expectVec(Vec4::point(4, 5, 6) - Vec4::point(1, 1, 1), 3, 4, 5, 0);
    expectVec(Vec4::direction(4, 5, 6) - Vec4::direction(1, 1, 1), 3, 4, 5, 0);
    // Scaling a point drops its w from 1 to 0.
    expectVec(Vec4::point(1, 2, 3) * 2.0, 2, 4, 6, 0);
}

TEST(Vec4, Cross) {
    expectVec(Vec4::direction(1, 0, 0).cross(Vec4::direction(0, 1, 0)), 0, 0, 1, 0);
    expectVec(Vec4::direction(0, 1, 0).cross(Vec4::direction(1, 0, 0)), 0, 0, -1, 0);
    // Parallel vectors cancel exactly: the x component is 4 x 3 - 6 x 2 = 0.
    expectVec(Vec4::direction(2, 4, 6).cross(Vec4::direction(1, 2, 3)), 0, 0, 0, 0);
}

TEST(Vec4, NormalizeDividesAndKeepsW) {
    Vec4 d = Vec4::direction(3, 0, 4);
    d.normalize();
    expectVec(d, 0.6, 0, 0.8, 0);
    Vec4 p = Vec4::point(3, 0, 4);
    p.normalize();
    // The length is 5, from x, y and z alone; counting w would give the root of 26.
    expectVec(p, 0.6, 0, 0.8, 1);
}

TEST(Vec4, TheTwoNormalisationsRoundDifferently) {
    // 3 / 5 rounds to 0.6; 3 x (1 / 5) does not. Lighting and rays use the
    // reciprocal, the view basis the division, and the pictures depend on both.
    const Vec4 unit = unitByReciprocal(Vec4::direction(3, 0, 4));
    EXPECT_EQ(unit.x, 3.0 * (1.0 / 5.0));
    EXPECT_NE(unit.x, 0.6);
    EXPECT_EQ(unitByReciprocal(Vec4::point(3, 0, 4)).w, 1.0);
}

TEST(Vec4, NormalizeOfZeroIsNotANumber) {
    Vec4 zero = Vec4::direction();
    zero.normalize();
    EXPECT_TRUE(std::isnan(zero.x));
    // NaN compares unequal even to itself, so equality could not check this.
    EXPECT_TRUE(std::isnan(zero.y));
    EXPECT_TRUE(std::isnan(zero.z));
    EXPECT_EQ(zero.w, 0.0);
}

}  // namespace
}  // namespace tallix
