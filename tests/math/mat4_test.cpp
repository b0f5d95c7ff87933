/*
 * Applies matrices to points and directions and compares the results, exactly where the arithmetic
 * is exact and within a small tolerance where sines and cosines round. One helper judges a
 * transformed vector, the other how close a matrix is to the identity. The tests go from storage
 * layout through translation, rotation and order of multiplication to the rigid inverse and the
 * printed form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "math/mat4.h"

namespace tallix {
namespace {

constexpr double kHalfPi = 1.5707963267948966;

// The tolerance covers x, y and z only; w must match exactly, because it tells a point (1) from a
// direction (0).
void expectNear(const Vec4& v, double x, double y, double z, double w, double tolerance = 1e-15) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
    EXPECT_EQ(v.w, w);
}

bool isIdentity(const Mat4& m, double tolerance = 0.0) {
    for (int i = 0; i < 16; ++i) {
        // Indices 0, 5, 10 and 15 are the diagonal, whether storage is by rows or by columns.
        const double expected = (i % 5 == 0) ? 1.0 : 0.0;
        if (std::fabs(m[i] - expected) > tolerance) return false;
    }
    return true;
}

TEST(Mat4, DefaultIsIdentityAndSetIdentityRestoresIt) {
    Mat4 m;
    EXPECT_TRUE(isIdentity(m));
    m = m.translate(Vec4::direction(1, 2, 3)).rotateX(0.7);
    EXPECT_FALSE(isIdentity(m));
    m.setIdentity();
    EXPECT_TRUE(isIdentity(m));
}

TEST(Mat4, StorageIsColumnMajor) {
    double e[16];
    for (int i = 0; i < 16; ++i) e[i] = i;
    // Each element holds its own storage index, so a result names the element it came from.
    const Mat4 m(e);
    // Row 0 of M·(0,0,0,1) is element (0,3), storage index 12.
    const Vec4 v = m.transformVec(Vec4::point());
    EXPECT_EQ(v.x, 12);
    EXPECT_EQ(v.w, 15);
    double out[16];
    m.copyTo(out);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], i);
}

TEST(Mat4, TranslationMovesPointsOnly) {
    const Mat4 t = Mat4().translate(Vec4::direction(1, -2, 3));
    expectNear(t.transformVec(Vec4::point()), 1, -2, 3, 1);
    expectNear(t.transformVec(Vec4::direction(4, 5, 6)), 4, 5, 6, 0);
}

TEST(Mat4, RotationsAreRightHanded) {
    struct Case {
        Mat4 (Mat4::*rotate)(double) const;
        Vec4 in;
        Vec4 out;
    } cases[] = {
        {&Mat4::rotateZ, Vec4::direction(1, 0, 0), Vec4::direction(0, 1, 0)},
        {&Mat4::rotateX, Vec4::direction(0, 1, 0), Vec4::direction(0, 0, 1)},
        {&Mat4::rotateY, Vec4::direction(0, 0, 1), Vec4::direction(1, 0, 0)},
    };
    for (const Case& c : cases) {
        // The cosine of kHalfPi is about 6e-17, not 0, so the turned axis is compared within a
        // tolerance.
        const Vec4 v = (Mat4().*c.rotate)(kHalfPi).transformVec(c.in);
        expectNear(v, c.out.x, c.out.y, c.out.z, 0);
    }
}

TEST(Mat4, BuildersMultiplyOnTheRight) {
    const Vec4 a = Vec4::direction(1, 2, 0);
    // Translate then rotate: the rotation acts first, the origin lands on a.
    expectNear(Mat4().translate(a).rotateZ(kHalfPi).transformVec(Vec4::point()), 1, 2, 0, 1);
    // Rotate then translate: the translation is turned.
    expectNear(Mat4().rotateZ(kHalfPi).translate(a).transformVec(Vec4::point()), -2, 1, 0, 1);
    expectNear(Mat4().translate(a).translate(Vec4::direction(0, 0, 5)).transformVec(Vec4::point()), 1, 2, 5, 1);
}

TEST(Mat4, MultiplyMayUseItselfAsOperand) {
    Mat4 m = Mat4().rotateY(0.3).translate(Vec4::direction(1, 0, 0));
    const Mat4 expected = Mat4().rotateY(0.3).translate(Vec4::direction(1, 0, 0)).multiply(
        Mat4().rotateY(0.3).translate(Vec4::direction(1, 0, 0)));
    // The operand is also the object being assigned. The expected product comes from separate
    // temporaries, so overwriting elements still to be read would show up.
    m = m.multiply(m);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], expected[i]);
}

TEST(Mat4, RigidInverse) {
    const Mat4 m = Mat4().translate(Vec4::direction(0, 0, -2)).rotateY(0.4).rotateX(1.1).translate(Vec4::direction(1, 2, 3));
    EXPECT_TRUE(isIdentity(m.rigidInverse().multiply(m), 1e-15));

    const Mat4 inverse = Mat4().rigidInverse();
    EXPECT_TRUE(isIdentity(inverse));
    // The identity's inverse has -0.0 in its translation. That equals 0.0, so the check above
    // cannot see it and the sign bit is tested.
    for (int i : {12, 13, 14}) EXPECT_TRUE(std::signbit(inverse[i])) << i;

    // Only rigid motions invert: a scaling comes back as its transpose formula.
    double scaled[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    // The transpose of a scaling by 2 is the same scaling, so the product has 4 on its diagonal
    // instead of 1.
    EXPECT_FALSE(isIdentity(Mat4(scaled).rigidInverse().multiply(Mat4(scaled))));
}

TEST(Mat4, TextOutputIsFourRowsWithTrailingSpaces) {
    std::ostringstream out;
    out << Mat4().translate(Vec4::direction(1.5, 0, 0));
    EXPECT_EQ(out.str(), "1 0 0 1.5 \n0 1 0 0 \n0 0 1 0 \n0 0 0 1 \n");
}

}  // namespace
}  // namespace tallix
