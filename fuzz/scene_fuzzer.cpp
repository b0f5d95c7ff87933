// Random small scenes through trace and renderImage: spheres of any radius
// and rigid placement, any materials, lights anywhere (on surface points
// too), depth limits 0..10. Nothing may crash or hang; the fast engine
// (FlatScene, renderImage) must give what the plain Scene::trace gives, bit
// for bit and with the same debug lines, every time; the byte conversion
// stays in range; and the plain trace's intersection tests stay within the
// work bound that keeps every input quick (refraction chains counted).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <vector>

#include "fuzz_bytes.h"
#include "fuzz_check.h"
#include "frame/screen_color.h"
#include "scene/scene.h"
#include "scene_recipe.h"
#include "tracer/flat_scene.h"
#include "tracer/render.h"
#include "tracer/trace_log.h"

using namespace tallix;
using namespace tallix::fuzz;

namespace {

// componentToByte: 0 for NaN and anything at or below 0, 255 from 1 up, else
// v x 255 truncated, so at most 254.
void checkByte(double v) {
    const int byte = componentToByte(v);
    if (!(v > 0.0))
        FUZZ_CHECK(byte == 0);
    else if (v >= 1.0)
        FUZZ_CHECK(byte == 255);
    else
        FUZZ_CHECK(byte == static_cast<int>(v * 255.0) && byte <= 254);
}

void checkScreen(const std::vector<Rgb>& image, const SceneRecipe& recipe) {
    for (const Rgb& sample : image) {
        for (double v : sample) checkByte(v);
        const ScreenColor c = screenColor(sample);
        FUZZ_CHECK(c.red == componentToByte(sample[0]));
        FUZZ_CHECK(c.blue == componentToByte(sample[1]));
        FUZZ_CHECK(c.green == componentToByte(sample[2]));
    }
    const std::vector<std::uint8_t> pixels = screenPixels(image.data(), recipe.width, recipe.height, 2);
    FUZZ_CHECK(pixels.size() == static_cast<std::size_t>(recipe.width) * recipe.height * 12);
}

// One ray through the fast engine (`times` times, each on the scene
// flattened anew, which is what makes a second time worth its cost) and
// through the plain Scene::trace of `plainScene` (the same scene, its shapes
// counting their tests): the same bits and the same lines each time.
void checkRay(const Scene& scene, const Scene& plainScene, const Ray& ray, double mediumIndex, int depth,
              const Vec4& referencePoint, double cutOff, int times) {
    const int depthLimit = scene.depthLimit();
    const TraceLimits limits{depthLimit, referencePoint, cutOff};
    std::ostringstream firstLog, secondLog, referenceLog;
    Rgb first{}, second{}, reference{};
    setTraceLog(&firstLog);
    FlatScene(scene, limits).trace(ray, mediumIndex, first, depth);
    setTraceLog(&secondLog);
    if (times > 1)
        FlatScene(scene, limits).trace(ray, mediumIndex, second, depth);
    else
        second = first, secondLog << firstLog.str();
    setTraceLog(&referenceLog);
    plainScene.trace(ray, mediumIndex, reference, depth, depthLimit, referencePoint, cutOff);
    setTraceLog(nullptr);
    if (!sameBits(first, second) || !sameBits(first, reference)) {
        std::fprintf(stderr, "ray (%a, %a, %a) along (%a, %a, %a): traced (%a, %a, %a), again (%a, %a, %a), reference (%a, %a, %a)\n",
                     ray.origin.x, ray.origin.y, ray.origin.z, ray.direction.x, ray.direction.y, ray.direction.z, first[0],
                     first[1], first[2], second[0], second[1], second[2], reference[0], reference[1], reference[2]);
    }
    FUZZ_CHECK(sameBits(first, second));
    FUZZ_CHECK(sameBits(first, reference));
    FUZZ_CHECK(firstLog.str() == secondLog.str());
    FUZZ_CHECK(firstLog.str() == referenceLog.str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    const SceneRecipe recipe = readSceneRecipe(in);
    Scene scene(recipe.width, recipe.height);
    buildScene(recipe, scene);
    // The reference: the same scene, its shapes counting the plain trace's
    // intersection tests, which the recipe's work bound must cover.
    std::uint64_t tests = 0;
    Scene counted(recipe.width, recipe.height);
    buildScene(recipe, counted, &tests);

    std::vector<Rgb> image(static_cast<std::size_t>(recipe.width) * recipe.height, Rgb{});
    const RenderJob job = recipeRenderJob(recipe, scene, image.data());
    std::ostringstream renderLog;
    setTraceLog(&renderLog);
    renderImage(job);
    setTraceLog(nullptr);
    checkScreen(image, recipe);

    // Every sample is what the plain trace gives for its primary ray, in the
    // renderer's order; the rows left out stay cleared.
    std::vector<Rgb> expected(image.size(), Rgb{});
    RenderJob plainJob = job;
    plainJob.image = expected.data();
    plainJob.scene = &counted;
    std::ostringstream referenceLog;
    setTraceLog(&referenceLog);
    renderImagePlainly(plainJob);
    setTraceLog(nullptr);
    for (int y = 0; y < recipe.height; ++y)
        for (int i = 0; i < recipe.width; ++i) {
            const std::size_t k = static_cast<std::size_t>(y) * recipe.width + i;
            if (!sameBits(image[k], expected[k])) {
                std::fprintf(stderr, "sample (%d, %d): rendered (%a, %a, %a), reference (%a, %a, %a)\n", y, i,
                             image[k][0], image[k][1], image[k][2], expected[k][0], expected[k][1], expected[k][2]);
                FUZZ_CHECK(sameBits(image[k], expected[k]));
            }
        }
    FUZZ_CHECK(renderLog.str() == referenceLog.str());

    // Rays from anywhere, in any medium, at any depth, with any cut-off.
    // The first twice: the same scene flattened again traces the same.
    for (std::size_t k = 0; k < recipe.rays.size(); ++k) {
        const RayRecipe& r = recipe.rays[k];
        checkRay(scene, counted, {r.origin, unitByReciprocal(r.direction)}, r.mediumIndex, r.depth, r.origin, r.cutOff,
                 k == 0 ? 2 : 1);
    }
    if (static_cast<double>(tests) > recipeWork(recipe)) {
        std::fprintf(stderr, "%llu intersection tests, over the recipe's work bound of %g\n",
                     static_cast<unsigned long long>(tests), recipeWork(recipe));
    }
    FUZZ_CHECK(static_cast<double>(tests) <= recipeWork(recipe));
    return 0;
}
