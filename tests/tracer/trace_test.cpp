#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "scene/scene.h"
#include "scene/sphere.h"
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

// Traces the ray from the origin down -z, capturing the debug lines.
class TraceTest : public testing::Test {
protected:
    TraceTest() : scene(175, 90) {
        scene.setAmbient({0.6, 0.6, 0.6});
        previousLog = traceLog();
        setTraceLog(&log);
    }
    ~TraceTest() override { setTraceLog(previousLog); }

    Rgb trace(Rgb colour = {}, int depth = 1, int depthLimit = 3) {
        scene.trace({Vec4::point(), Vec4::direction(0, 0, -1)}, 1.0, colour, depth, depthLimit, Vec4::point(), 100.0);
        return colour;
    }

    Scene scene;
    std::ostringstream log;
    std::ostream* previousLog;
};

void expectColour(const Rgb& actual, const Rgb& expected) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-12) << "component " << i;
}

TEST_F(TraceTest, NothingIsAddedWithoutAVisibleHit) {
    const Rgb start{0.25, 0.5, 0.75};
    EXPECT_EQ(trace(start), start);  // no shapes
    addSphere(scene, 5, 0, -2, 1);
    EXPECT_EQ(trace(start), start);  // a miss
    addSphere(scene, 0, 0, -2, 1);
    EXPECT_EQ(trace(start, 4, 3), start);  // beyond the depth limit

    Scene far(175, 90);
    addSphere(far, 0, 0, -150, 10);  // hit at 140, beyond the cut-off
    Rgb colour = start;
    far.trace({Vec4::point(), Vec4::direction(0, 0, -1)}, 1.0, colour, 1, 3, Vec4::point(), 100.0);
    EXPECT_EQ(colour, start);
}

TEST_F(TraceTest, AmbientOnlyWithoutLights) {
    addSphere(scene, 0, 0, -2, 1);
    expectColour(trace(), {0.3, 0.12, 0.3});
}

TEST_F(TraceTest, LightInFrontAddsShadeAndNoLine) {
    addSphere(scene, 0, 0, -2, 1);
    scene.addLight(whiteLight(0, 0, 10));
    expectColour(trace(), {0.55, 0.37, 0.55});
    EXPECT_EQ(log.str(), "");
}

TEST_F(TraceTest, LightBehindTheSurfaceIsSkipped) {
    addSphere(scene, 0, 0, -2, 1);
    scene.addLight(whiteLight(0, 0, -10));
    expectColour(trace(), {0.3, 0.12, 0.3});
    EXPECT_EQ(log.str(), "");
}

TEST_F(TraceTest, BlockedLightWritesOneLine) {
    addSphere(scene, 0, 0, -2, 1);
    addSphere(scene, 0, 0, 0.5, 0.2);  // behind the eye, between surface and light
    scene.addLight(whiteLight(0, 0, 10));
    expectColour(trace(), {0.3, 0.12, 0.3});
    EXPECT_EQ(log.str(), "(0,0,-0.9989): shadowed by point: (0,0,0.3)\n");
}

TEST_F(TraceTest, TransparentSphereShowsWhatLiesBehind) {
    addSphere(scene, 0, 0, -2, 1, materialA(1.0));
    addSphere(scene, 0, 0, -6, 1);
    expectColour(trace(), {0.6, 0.24, 0.6});
}

TEST_F(TraceTest, RefractedRaysDoNotCountTowardTheDepth) {
    addSphere(scene, 0, 0, -2, 1, materialA(1.0));
    addSphere(scene, 0, 0, -6, 1);
    scene.addLight(whiteLight(0, 0, 10));
    // Depth limit 1: the primary ray still sees the far sphere through the
    // near one, lit by the light it can see; no secondary ray adds anything.
    Rgb limited = trace({}, 1, 1);
    EXPECT_GT(limited[0], 0.3);
    Rgb deeper = trace({}, 1, 3);
    EXPECT_GE(deeper[0], limited[0]);
}

TEST_F(TraceTest, AccumulatorIsClampedAtOne) {
    addSphere(scene, 0, 0, -2, 1);
    const Rgb colour = trace({0.9, 0.9, 0.9});
    EXPECT_EQ(colour[0], 1.0);  // 0.9 + 0.3
    EXPECT_EQ(colour[2], 1.0);
    EXPECT_EQ(colour[1], 1.0);  // 0.9 + 0.12
}

TEST_F(TraceTest, EquallyNearHitsKeepTheEarlierShape) {
    MaterialProps red = materialA();
    red.ambient = {1, 0, 0};
    MaterialProps green = materialA();
    green.ambient = {0, 1, 0};
    addSphere(scene, 0, 0, -2, 1, red);
    addSphere(scene, 0, 0, -2, 1, green);
    expectColour(trace(), {0.6, 0, 0});
}

TEST_F(TraceTest, NegativeTermIsReportedAndTheTraceCarriesOn) {
    MaterialProps negative = materialA();
    negative.ambient = {-0.5, 0.2, 0.5};
    addSphere(scene, 0, 0, -2, 1, negative);
    const Rgb colour = trace();
    EXPECT_NEAR(colour[0], -0.3, 1e-12);
    EXPECT_NEAR(colour[2], 0.3, 1e-12);  // later components are still accumulated
    EXPECT_EQ(log.str(), "t[x]: -0.3\n");
}

TEST_F(TraceTest, LightOnTheSurfacePointStaysCheap) {
    // The light sits exactly where the ray meets the sphere: the direction to
    // it is NaN, so is its Phong term, and its mirror ray meets nothing (it
    // used to meet every sphere, each hit casting as many rays as there are
    // lights, to the depth limit).
    addSphere(scene, 0, 0, -2, 1);
    addSphere(scene, 0.5, 0, -2.5, 0.3);
    for (int k = 0; k < 4; ++k) scene.addLight(whiteLight(0, 0, -1));
    const Rgb colour = trace({}, 1, 10);
    EXPECT_TRUE(std::isnan(colour[0]));
}

TEST_F(TraceTest, ChainsOfRefractionsAreBounded) {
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
    Rgb colour{};
    shortRow.trace({Vec4::point(), Vec4::direction(0, 0, -1)}, 1.0, colour, 1, 3, Vec4::point(), 100.0);
    expectColour(colour, {0.3, 0.12, 0.3});
}

}  // namespace
}  // namespace tallix
