#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "scene/material.h"

namespace tallix {
namespace {

constexpr double kPi = 3.141592653589793;

MaterialProps greyProps() { return {"grey", {0.1, 0.1, 0.1}, {0.3, 0.3, 0.3}, {0.2, 0.2, 0.2}, 300.0, 0.5, 1.0, 0.0}; }

Light whiteLight(const Vec4& position) { return {position, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}; }

// A surface at the origin facing +z, lit from `lightAngle` and seen from
// `viewAngle` off the normal, both in the xz plane on opposite sides.
Rgb shadeAt(double lightAngle, double viewAngle, Rgb colour = {}) {
    const Material material(greyProps());
    const Light light = whiteLight(Vec4::point(10 * std::sin(lightAngle), 0, 10 * std::cos(lightAngle)));
    const Vec4 eye = Vec4::point(-5 * std::sin(viewAngle), 0, 5 * std::cos(viewAngle));
    material.shade(Vec4::point(), Vec4::direction(0, 0, 1), light, eye, colour);
    return colour;
}

TEST(Material, ShadeTable) {
    const double deg = kPi / 180;
    struct Case {
        double lightAngle, viewAngle, expected, tolerance;
    } cases[] = {
        {0, 0, 0.5, 0},                                     // d = 1, s = 1
        {60 * deg, 60 * deg, 0.35, 1e-12},                  // d = 0.5 on the mirror direction
        {60 * deg, 65 * deg, 0.15 + 0.2 * 0.319, 1e-3},     // 5 degrees off: p about 0.319
        {90 * deg, 0, 0.0, 1e-15},                          // light in the tangent plane
    };
    for (const Case& c : cases) {
        const Rgb colour = shadeAt(c.lightAngle, c.viewAngle);
        for (double component : colour) EXPECT_NEAR(component, c.expected, c.tolerance) << c.lightAngle;
    }
}

TEST(Material, ShadeOverwritesTheColour) {
    const Rgb fresh = shadeAt(60 * kPi / 180, 65 * kPi / 180);
    const Rgb reused = shadeAt(60 * kPi / 180, 65 * kPi / 180, {7, -3, 1e300});
    EXPECT_EQ(fresh, reused);
}

TEST(Material, PowerRoundsBothOperandsToSinglePrecision) {
    const double s = std::cos(5 * kPi / 180);
    EXPECT_EQ(specularPower(s, 300.0), std::pow(static_cast<double>(static_cast<float>(s)), 300.0));
    EXPECT_NE(specularPower(s, 300.0), std::pow(s, 300.0));
    EXPECT_NEAR(specularPower(s, 300.0), 0.319, 1e-3);
    // An even exponent makes a negative cosine a positive, vanishing term.
    EXPECT_NEAR(specularPower(-0.5, 300.0), 4.9e-91, 0.1e-91);
    // The exponent is rounded too.
    EXPECT_EQ(specularPower(0.9, 300.1), std::pow(static_cast<double>(0.9f), static_cast<double>(300.1f)));
}

TEST(Material, PropertiesCloneAndPrint) {
    const Material material(greyProps());
    const MaterialProps a = material.propsAt(Vec4::point(1, 2, 3));
    const MaterialProps b = material.propsAt(Vec4::point(-4, 0, 9));
    EXPECT_EQ(a.name, "grey");
    EXPECT_EQ(a.diffuse, b.diffuse);
    EXPECT_EQ(a.shininess, b.shininess);
    ASSERT_EQ(material.propsList().size(), 1u);
    EXPECT_EQ(material.propsList()[0].specular, greyProps().specular);

    // The clone is a material of its own: it outlives the original, with
    // every property.
    auto original = std::make_unique<Material>(greyProps());
    const std::unique_ptr<Material> copy = original->clone();
    original.reset();
    const MaterialProps c = copy->props(), g = greyProps();
    EXPECT_EQ(c.name, g.name);
    EXPECT_EQ(c.ambient, g.ambient);
    EXPECT_EQ(c.diffuse, g.diffuse);
    EXPECT_EQ(c.specular, g.specular);
    EXPECT_EQ(c.shininess, g.shininess);
    EXPECT_EQ(c.reflectivity, g.reflectivity);
    EXPECT_EQ(c.refractiveIndex, g.refractiveIndex);
    EXPECT_EQ(c.transparency, g.transparency);

    std::ostringstream out;
    EXPECT_EQ(&material.print(out), &out);
    EXPECT_EQ(out.str(), "texture_none\n");
}

}  // namespace
}  // namespace tallix
