/*
 * Checks a sphere's ray intersection, normals, transforms, cloning and printed form against values
 * worked out by hand or by the matrix class. Each test builds its own sphere from one shared set
 * of material values, so no test depends on another. Intersection answers twice, through its
 * return value and through an output point, so the tests either prime that point to see whether it
 * was written or read it only after a hit is confirmed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "scene/sphere.h"

namespace tallix {
namespace {

MaterialProps props() { return {"m", {0.5, 0.2, 0.5}, {0.3, 0.3, 0.3}, {0.2, 0.2, 0.2}, 300, 0.5, 1.0, 0.0}; }

TEST(Sphere, IntersectTable) {
    const Sphere sphere(props(), 1.0);
    struct Case {
        Vec4 origin, direction;
        bool hit;
        Vec4 expected;
    } cases[] = {
        {Vec4::point(0, 0, 5), Vec4::direction(0, 0, -1), true, Vec4::point(0, 0, 1)},
        {Vec4::point(0, 0, 5), Vec4::direction(0, 0, -10), true, Vec4::point(0, 0, 1)},  // made unit length
        {Vec4::point(0, 0, 5), Vec4::direction(0, 0, 1), false, {}},                      // centre behind
        {Vec4::point(0, 0, 0), Vec4::direction(1, 0, 0), true, Vec4::point(1, 0, 0)},     // from inside: exit
        {Vec4::point(0, 1, 5), Vec4::direction(0, 0, -1), false, {}},                     // grazing: disc = 0
        {Vec4::point(0, 0.5, 5), Vec4::direction(0, 0, -1), true, Vec4::point(0, 0.5, std::sqrt(0.75))},
        {Vec4::point(0, 0, 1), Vec4::direction(0, 0, -1), true, Vec4::point(0, 0, 1)},    // on the surface, t = 0
        {Vec4::point(0, 0, 1), Vec4::direction(0, 0, 1), false, {}},
    };
    for (const Case& c : cases) {
        // A point that no case expects: a miss that wrote to it shows, and so does a hit that
        // forgot to.
        Vec4 hit = Vec4::point(99, 99, 99);
        ASSERT_EQ(sphere.intersect({c.origin, c.direction}, hit), c.hit) << c.origin.y << " " << c.direction.z;
        if (!c.hit) {
            EXPECT_EQ(hit.x, 99);  // a miss leaves the point alone
            continue;
        }
        // At height 0.5 the unit sphere's surface is at z = sqrt(1 - 0.25), about 0.866, which is
        // not exact in a double; hence a tolerance of a few rounding steps.
        EXPECT_NEAR(hit.x, c.expected.x, 1e-15);
        EXPECT_NEAR(hit.y, c.expected.y, 1e-15);
        EXPECT_NEAR(hit.z, c.expected.z, 1e-15);
        EXPECT_EQ(hit.w, 1.0);
    }
}

TEST(Sphere, RaysWithNotANumberMiss) {
    const Sphere sphere(props(), 1.0);
    const double nan = std::nan("");
    // Comparisons with NaN are false, so an intersection that only rejects on "less than" would
    // let these rays through as hits.
    const Ray rays[] = {{Vec4::point(0, 0, 5), Vec4::direction(nan, 0, -1)},
                        {Vec4::point(nan, 0, 5), Vec4::direction(0, 0, -1)},
                        {Vec4::point(0, 0, 0), Vec4::direction(0, 0, 0)}};  // a zero direction normalises to NaN
    for (const Ray& ray : rays) {
        Vec4 hit;
        EXPECT_FALSE(sphere.intersect(ray, hit));
    }
}

TEST(Sphere, PlacedByItsMatrix) {
    Sphere sphere(props(), 1.0);
    sphere.transform(Mat4().translate(Vec4::direction(2, 0, 0)));
    Vec4 hit;
    ASSERT_TRUE(sphere.intersect({Vec4::point(2, 0, 5), Vec4::direction(0, 0, -1)}, hit));
    EXPECT_EQ(hit.x, 2);
    EXPECT_EQ(hit.z, 1);
    const Vec4 n = sphere.normalAt(hit);
    EXPECT_EQ(n.x, 0);
    EXPECT_EQ(n.z, 1);
    EXPECT_EQ(n.w, 0);

    // The centre has no outward direction: its offset has length zero, and normalising that gives
    // a result that is not finite.
    const Vec4 centreNormal = sphere.normalAt(Vec4::point(2, 0, 0));
    EXPECT_FALSE(std::isfinite(centreNormal.x));
}

TEST(Sphere, TransformsComposeOnTheLeft) {
    const Mat4 a = Mat4().translate(Vec4::direction(1, 0, 0));
    const Mat4 b = Mat4().rotateZ(0.5);
    Sphere sphere(props(), 1.0);
    sphere.transform(a);
    sphere.transform(b);
    // The transform applied last stands on the left. The order matters, as rotating after the move
    // swings the centre off (1, 0, 0), while rotating first would leave it there.
    const Mat4 ba = b.multiply(a);
    const Mat4 baInverse = ba.rigidInverse();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(sphere.getMatrix()[i], ba[i]);
        EXPECT_EQ(sphere.getInverse()[i], baInverse[i]);
    }
    sphere.resetTransform();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(sphere.getMatrix()[i], Mat4()[i]);
        EXPECT_EQ(sphere.getInverse()[i], Mat4()[i]);
    }
}

TEST(Sphere, CloneHasAMaterialOfItsOwnAndOutlivesTheOriginal) {
    auto sphere = std::make_unique<Sphere>(props(), 0.25);
    sphere->transform(Mat4().translate(Vec4::direction(0, 3, 0)));
    const std::unique_ptr<Shape> copy = sphere->clone();
    EXPECT_NE(copy->getMaterial(), sphere->getMaterial());
    // Destroys the original first, so that anything the copy only borrowed would be gone when it
    // is read below.
    sphere.reset();
    // Element 13 is the y translation, as the fourth column starts at 12.
    EXPECT_EQ(copy->getMatrix()[13], 3);
    EXPECT_EQ(static_cast<const Sphere&>(*copy).geometry().radius, 0.25);
    EXPECT_EQ(copy->props().name, props().name);
    EXPECT_EQ(copy->getMaterial()->props().diffuse, props().diffuse);
}

TEST(Sphere, Print) {
    const Sphere sphere(props(), 0.5);
    std::ostringstream out;
    sphere.print(out);
    EXPECT_EQ(out.str(), "sphere 0.5 m\nmatrix\n1 0 0 0 \n0 1 0 0 \n0 0 1 0 \n0 0 0 1 \ntexture_none\n\n");
}

}  // namespace
}  // namespace tallix
