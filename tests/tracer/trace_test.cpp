#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <utility>

#include "scene/scene.h"
#include "scene/sphere.h"
#include "tracer/flat_scene.h"
#include "tracer/trace_log.h"

namespace tallix {
namespace {

MaterialProps materialA(double transparency = 0.0) {
    return {"A", {0.5, 0.2, 0.5}, {0.3, 0.3, 0.3}, {0.2, 0.2, 0.2}, 300, 0.5, 1.0, transparency};
}

void addSphere(Scene& scene, double x, double y, double z, double radius, const MaterialProps& props = materialA()) {
    Sphere sphere(props, radius);
    sphere.transform(Mat4().translate(Vec4::direction(x, y, z)));
    scene.addShape(sphere);
}

Light whiteLight(double x, double y, double z) { return {Vec4::point(x, y, z), {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}; }

// The plain recursive trace and the fast engine behind the same signature:
// every case holds for both.
enum class Tracer { plain, fast };

void traceWith(Tracer tracer, const Scene& scene, const Ray& ray, Rgb& colour, int depth, int depthLimit) {
    if (tracer == Tracer::plain)
        scene.trace(ray, 1.0, colour, depth, depthLimit, Vec4::point(), 100.0);
    else
        FlatScene(scene, {depthLimit, Vec4::point(), 100.0}).trace(ray, 1.0, colour, depth);
}

// Traces the ray from the origin down -z, capturing the debug lines.
class TraceTest : public testing::TestWithParam<Tracer> {
protected:
    TraceTest() : scene(175, 90) {
        scene.setAmbient({0.6, 0.6, 0.6});
        previousLog = traceLog();
        setTraceLog(&log);
    }
    ~TraceTest() override { setTraceLog(previousLog); }

    Rgb trace(Rgb colour = {}, int depth = 1, int depthLimit = 3) { return traceIn(scene, colour, depth, depthLimit); }
    Rgb traceIn(const Scene& in, Rgb colour = {}, int depth = 1, int depthLimit = 3) {
        traceWith(GetParam(), in, {Vec4::point(), Vec4::direction(0, 0, -1)}, colour, depth, depthLimit);
        return colour;
    }

    Scene scene;
    std::ostringstream log;
    std::ostream* previousLog;
};

INSTANTIATE_TEST_SUITE_P(Tracers, TraceTest, testing::Values(Tracer::plain, Tracer::fast),
                         [](const testing::TestParamInfo<Tracer>& param) {
                             return param.param == Tracer::plain ? "plain" : "fast";
                         });

void expectColour(const Rgb& actual, const Rgb& expected) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-12) << "component " << i;
}

TEST_P(TraceTest, NothingIsAddedWithoutAVisibleHit) {
    const Rgb start{0.25, 0.5, 0.75};
    EXPECT_EQ(trace(start), start);  // no shapes
    addSphere(scene, 5, 0, -2, 1);
    EXPECT_EQ(trace(start), start);  // a miss
    addSphere(scene, 0, 0, -2, 1);
    EXPECT_EQ(trace(start, 4, 3), start);  // beyond the depth limit

    Scene far(175, 90);
    addSphere(far, 0, 0, -150, 10);  // hit at 140, beyond the cut-off
    EXPECT_EQ(traceIn(far, start), start);
}

TEST_P(TraceTest, AmbientOnlyWithoutLights) {
    addSphere(scene, 0, 0, -2, 1);
    expectColour(trace(), {0.3, 0.12, 0.3});
}

TEST_P(TraceTest, LightInFrontAddsShadeAndNoLine) {
    addSphere(scene, 0, 0, -2, 1);
    scene.addLight(whiteLight(0, 0, 10));
    expectColour(trace(), {0.55, 0.37, 0.55});
    EXPECT_EQ(log.str(), "");
}

TEST_P(TraceTest, LightBehindTheSurfaceIsSkipped) {
    addSphere(scene, 0, 0, -2, 1);
    scene.addLight(whiteLight(0, 0, -10));
    expectColour(trace(), {0.3, 0.12, 0.3});
    EXPECT_EQ(log.str(), "");
}

TEST_P(TraceTest, BlockedLightWritesOneLine) {
    addSphere(scene, 0, 0, -2, 1);
    addSphere(scene, 0, 0, 0.5, 0.2);  // behind the eye, between surface and light
    scene.addLight(whiteLight(0, 0, 10));
    expectColour(trace(), {0.3, 0.12, 0.3});
    EXPECT_EQ(log.str(), "(0,0,-0.9989): shadowed by point: (0,0,0.3)\n");
}

TEST_P(TraceTest, TransparentSphereShowsWhatLiesBehind) {
    addSphere(scene, 0, 0, -2, 1, materialA(1.0));
    addSphere(scene, 0, 0, -6, 1);
    expectColour(trace(), {0.6, 0.24, 0.6});
}

TEST_P(TraceTest, RefractedRaysDoNotCountTowardTheDepth) {
    addSphere(scene, 0, 0, -2, 1, materialA(1.0));
    addSphere(scene, 0, 0, -6, 1);
    scene.addLight(whiteLight(0, 0, 10));
    // Depth limit 1: the primary ray still sees the far sphere through the
    // near one, lit by the light it can see (0.55 if the refraction took a
    // level of depth); no secondary ray adds anything, so deeper limits give
    // the same.
    for (int depthLimit : {1, 2, 3}) expectColour(trace({}, 1, depthLimit), {0.85, 0.49, 0.85});
    expectColour(trace({}, 1, 0), {0, 0, 0});
}

TEST_P(TraceTest, AccumulatorIsClampedAtOne) {
    addSphere(scene, 0, 0, -2, 1);
    const Rgb colour = trace({0.9, 0.9, 0.9});
    EXPECT_EQ(colour[0], 1.0);  // 0.9 + 0.3
    EXPECT_EQ(colour[2], 1.0);
    EXPECT_EQ(colour[1], 1.0);  // 0.9 + 0.12
}

TEST_P(TraceTest, EquallyNearHitsKeepTheEarlierShape) {
    MaterialProps red = materialA();
    red.ambient = {1, 0, 0};
    MaterialProps green = materialA();
    green.ambient = {0, 1, 0};
    addSphere(scene, 0, 0, -2, 1, red);
    addSphere(scene, 0, 0, -2, 1, green);
    expectColour(trace(), {0.6, 0, 0});
}

TEST_P(TraceTest, NegativeTermIsReportedAndTheTraceCarriesOn) {
    MaterialProps negative = materialA();
    negative.ambient = {-0.5, 0.2, 0.5};
    addSphere(scene, 0, 0, -2, 1, negative);
    const Rgb colour = trace();
    EXPECT_NEAR(colour[0], -0.3, 1e-12);
    EXPECT_NEAR(colour[2], 0.3, 1e-12);  // later components are still accumulated
    EXPECT_EQ(log.str(), "t[x]: -0.3\n");
}

TEST_P(TraceTest, LightOnTheSurfacePointGivesNotANumber) {
    // The light sits exactly where the ray meets the sphere: the direction to
    // it is NaN, so is its Phong term, and its mirror ray meets nothing
    // (TracePlainly.LightOnTheSurfacePointCostsAFewTests counts the work).
    addSphere(scene, 0, 0, -2, 1);
    addSphere(scene, 0.5, 0, -2.5, 0.3);
    for (int k = 0; k < 4; ++k) scene.addLight(whiteLight(0, 0, -1));
    const Rgb colour = trace({}, 1, 10);
    EXPECT_TRUE(std::isnan(colour[0]));
}

// A sphere that counts the exact tests made on it through Shape's interface,
// the plain trace's only way to it.
class CountedSphere : public Shape {
public:
    CountedSphere(const Sphere& placed, int& tests)
        : Shape(placed.props()), sphere_(static_cast<Sphere*>(placed.clone().release())), tests_(&tests) {}
    bool intersect(const Ray& ray, Vec4& hit) const override {
        ++*tests_;
        return sphere_->intersect(ray, hit);
    }
    Vec4 normalAt(const Vec4& point) const override { return sphere_->normalAt(point); }
    std::ostream& print(std::ostream& out) const override { return sphere_->print(out); }
    std::unique_ptr<Shape> clone() const override { return std::unique_ptr<Shape>(new CountedSphere(*this)); }

private:
    CountedSphere(const CountedSphere&) = default;
    std::shared_ptr<Sphere> sphere_;  // shared by the clones
    int* tests_;
};

TEST(TracePlainly, LightOnTheSurfacePointCostsAFewTests) {
    // A mirror ray with NaN in it used to meet every sphere, each hit casting
    // as many rays as there are lights, to the depth limit: 4^10 rays here.
    // Now the primary ray, four shadow rays and four mirror rays that meet
    // nothing test each of the two spheres once.
    int tests = 0;
    Scene scene(175, 90);
    for (const auto& [z, radius] : {std::pair{-2.0, 1.0}, std::pair{-2.5, 0.3}}) {
        Sphere sphere(materialA(), radius);
        sphere.transform(Mat4().translate(Vec4::direction(z == -2.0 ? 0.0 : 0.5, 0, z)));
        scene.addShape(CountedSphere(sphere, tests));
    }
    for (int k = 0; k < 4; ++k) scene.addLight(whiteLight(0, 0, -1));
    std::ostream* previous = traceLog();
    setTraceLog(nullptr);
    Rgb colour{};
    scene.trace({Vec4::point(), Vec4::direction(0, 0, -1)}, 1.0, colour, 1, 10, Vec4::point(), 100.0);
    setTraceLog(previous);
    EXPECT_TRUE(std::isnan(colour[0]));
    EXPECT_LE(tests, 2 * (1 + 4 + 4));
}

TEST_P(TraceTest, ChainsOfRefractionsAreBounded) {
    // Clear spheres (no ambient colour of their own) in a row before an opaque
    // one: its colour arrives through ten of them (20 refractions), but not
    // through 45, more than any chain may take; either way the trace ends.
    MaterialProps clear = materialA(1.0);
    clear.ambient = {0, 0, 0};
    for (int k = 0; k < 45; ++k) addSphere(scene, 0, 0, -2 - 2 * k, 0.5, clear);
    addSphere(scene, 0, 0, -95, 1);
    expectColour(trace(), {0, 0, 0});

    Scene shortRow(175, 90);
    shortRow.setAmbient({0.6, 0.6, 0.6});
    for (int k = 0; k < 10; ++k) addSphere(shortRow, 0, 0, -2 - 2 * k, 0.5, clear);
    addSphere(shortRow, 0, 0, -95, 1);
    expectColour(traceIn(shortRow), {0.3, 0.12, 0.3});
}

}  // namespace
}  // namespace tallix
