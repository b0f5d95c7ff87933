#pragma once

#include <cstdint>
#include <vector>

#include "math/vec4.h"
#include "scene/material.h"
#include "scene/rgb.h"
#include "tracer/render.h"

namespace tallix {
class Scene;
}

namespace tallix::fuzz {

class ByteReader;
class ByteWriter;

// One factor of a rigid placement.
struct PlacementStep {
    enum Kind : std::uint8_t { kTranslate, kRotateX, kRotateY, kRotateZ, kKinds };
    Kind kind = kTranslate;
    Vec4 by = Vec4::direction();  // translations
    double angle = 0.0;           // rotations, radians
};

// A sphere added `copies` times, moved by `step` between copies, the way the
// frame driver stacks its beads.
struct SphereRecipe {
    double radius = 1.0;
    MaterialProps material;
    std::vector<PlacementStep> placement;
    int copies = 1;  // 1 to 4, or a multiple of 10 (see readSceneRecipe)
    std::vector<PlacementStep> step;
};

struct LightRecipe {
    enum Where : std::uint8_t {
        kAnywhere,     // at `position`
        kAtSampleHit,  // exactly where the primary ray of (row, column) first meets a shape
        kOnSphere,     // on sphere `sphere`'s surface, in direction `along` from its centre
        kWheres
    };
    Where where = kAnywhere;
    Vec4 position = Vec4::point();
    int row = 0;
    int column = 0;
    int sphere = 0;
    Vec4 along = Vec4::direction();
    Rgb diffuse{};
    Rgb specular{};
};

// A ray traced on its own, from `origin` (also the cut-off's reference point)
// along `direction` made of unit length.
struct RayRecipe {
    Vec4 origin = Vec4::point();
    Vec4 direction = Vec4::direction();
    double mediumIndex = 1.0;
    int depth = 1;
    double cutOff = 100.0;
};

// A small scene and what to render of it, decoded from fuzz bytes.
struct SceneRecipe {
    int width = 1;   // 1..16
    int height = 1;  // 1..16
    int depthLimit = 0;  // 0..10
    int firstRow = 0;
    int rowStep = 1;  // 1..3
    Rgb ambient{};
    std::vector<SphereRecipe> spheres;  // at most kMaxShapes spheres in all, copies counted
    std::vector<LightRecipe> lights;    // at most 4
    std::vector<RayRecipe> rays;        // at most 2

    static constexpr int kMaxShapes = 80;  // past the tracer's chunk of 64
};

SceneRecipe readSceneRecipe(ByteReader& in);
void writeSceneRecipe(const SceneRecipe& recipe, ByteWriter& out);

// The rays a recipe can cast grow like (lights + 1) ^ depthLimit per sample
// (a ray that turns NaN meets every shape at every level), and with a
// transparent shape like (65 x lights + 1) ^ depthLimit, since each ray may
// go on as a chain of up to 64 refractions that do not count toward the
// depth; so a recipe asking for more than a fixed amount of work renders
// fewer samples, then traces less deep. Applied by readSceneRecipe.
void limitWork(SceneRecipe& recipe);

// The bound limitWork keeps a recipe under: at least the intersection tests
// of all its rays, primary and extra, traced in full.
double recipeWork(const SceneRecipe& recipe);

// Adds the shapes, then the lights (some placed on what the shapes give), the
// ambient light and the depth limit. With `intersectTests`, the shapes count
// every intersection test of a trace there (placing the lights adds none);
// their scene traces bit for bit as the plain one.
void buildScene(const SceneRecipe& recipe, Scene& scene, std::uint64_t* intersectTests = nullptr);

RenderJob recipeRenderJob(const SceneRecipe& recipe, const Scene& scene, Rgb* image);

}  // namespace tallix::fuzz
