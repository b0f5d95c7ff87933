// Random small scenes through trace and renderImage: spheres of any radius
// and rigid placement, any materials, lights anywhere (on surface points
// too), depth limits 0..10. Nothing may crash or hang; the flattened tracer
// must give what the plain shape-by-shape tracer gives, bit for bit and with
// the same debug lines, every time; the byte conversion stays in range.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <vector>

#include "fuzz_bytes.h"
#include "fuzz_check.h"
#include "plugin/screen_color.h"
#include "reference_tracer.h"
#include "scene/scene.h"
#include "scene_recipe.h"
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

// One ray through Scene::trace (`times` times) and through the reference:
// the same bits and the same lines each time. Each Scene::trace flattens the
// scene anew, which is what makes a second time worth its cost.
void checkRay(const Scene& scene, const Ray& ray, double mediumIndex, int depth, const Vec4& referencePoint,
              double cutOff, int times) {
    const int depthLimit = scene.depthLimit();
    std::ostringstream firstLog, secondLog, referenceLog;
    Rgb first{}, second{}, reference{};
    setTraceLog(&firstLog);
    scene.trace(ray, mediumIndex, first, depth, depthLimit, referencePoint, cutOff);
    setTraceLog(&secondLog);
    if (times > 1)
        scene.trace(ray, mediumIndex, second, depth, depthLimit, referencePoint, cutOff);
    else
        second = first, secondLog << firstLog.str();
    setTraceLog(nullptr);
    referenceTrace(scene, ray, mediumIndex, reference, depth, depthLimit, referencePoint, cutOff, &referenceLog);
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

    std::vector<Rgb> image(static_cast<std::size_t>(recipe.width) * recipe.height, Rgb{});
    const RenderJob job = recipeRenderJob(recipe, scene, image.data());
    std::ostringstream renderLog;
    setTraceLog(&renderLog);
    renderImage(job);
    setTraceLog(nullptr);
    checkScreen(image, recipe);

    // Every traced sample is what the reference gives for its primary ray,
    // in the renderer's order; the rows left out stay cleared.
    std::ostringstream referenceLog;
    const ImagePlane plane(job);
    for (int y = 0; y < recipe.height; ++y) {
        const bool traced = y >= recipe.firstRow && (y - recipe.firstRow) % recipe.rowStep == 0;
        for (int i = 0; i < recipe.width; ++i) {
            const Rgb& sample = image[static_cast<std::size_t>(y) * recipe.width + i];
            Rgb expected{};
            if (traced) {
                const Ray ray{job.eye, plane.direction(plane.rowOffset(y), i)};
                referenceTrace(scene, ray, 1.0, expected, 1, scene.depthLimit(), scene.getCamera().eye, 100.0,
                               &referenceLog);
            }
            if (!sameBits(sample, expected)) {
                std::fprintf(stderr, "sample (%d, %d): rendered (%a, %a, %a), reference (%a, %a, %a)\n", y, i,
                             sample[0], sample[1], sample[2], expected[0], expected[1], expected[2]);
                FUZZ_CHECK(sameBits(sample, expected));
            }
        }
    }
    FUZZ_CHECK(renderLog.str() == referenceLog.str());

    // Rays from anywhere, in any medium, at any depth, with any cut-off.
    // The first twice: the same scene flattened again traces the same.
    for (std::size_t k = 0; k < recipe.rays.size(); ++k) {
        const RayRecipe& r = recipe.rays[k];
        checkRay(scene, {r.origin, unitByReciprocal(r.direction)}, r.mediumIndex, r.depth, r.origin, r.cutOff,
                 k == 0 ? 2 : 1);
    }
    return 0;
}
