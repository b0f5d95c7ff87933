/*
 * Turns fuzz bytes into a small bounded scene, turns such a scene back into bytes, and builds it
 * as a Scene ready to trace. Reading takes the fields in a fixed order, then trims samples and
 * depth until the estimated work fits the budget. Writing follows the same order, so a change to
 * one side needs the matching change to the other. Building adds the shapes before the lights,
 * because some lights sit on points that the shapes give. On request the spheres share one
 * counter, which lets a trace's real cost be held against the estimate.
 */
#include "scene_recipe.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "fuzz_bytes.h"
#include "frame/frame_driver.h"
#include "scene/scene.h"
#include "scene/sphere.h"
#include "tracer/trace.h"

namespace tallix::fuzz {

namespace {

// Exact tests of a primary ray's whole tree of rays, summed over the samples.
constexpr double kWorkBudget = 1e6;

// Declarators are evaluated left to right, which fixes the byte order as x, y, z. The caller
// supplies w (1 for points, 0 for directions and translations) and it takes no bytes.
Vec4 readVec(ByteReader& in, double lo, double hi, double w) {
    const double x = in.value(lo, hi), y = in.value(lo, hi), z = in.value(lo, hi);
    return {x, y, z, w};
}

void writeVec(ByteWriter& out, const Vec4& v) {
    out.value(v.x);
    out.value(v.y);
    out.value(v.z);
}

Rgb readColour(ByteReader& in) {
    const double r = in.value(0, 1), g = in.value(0, 1), b = in.value(0, 1);
    return {r, g, b};
}

void writeColour(ByteWriter& out, const Rgb& c) {
    for (double v : c) out.value(v);
}

// At most 4 steps, and how much input a step takes depends on its kind: three values for a
// translation, one for a rotation.
std::vector<PlacementStep> readSteps(ByteReader& in) {
    std::vector<PlacementStep> steps(in.byte() % 5);
    for (PlacementStep& s : steps) {
        s.kind = static_cast<PlacementStep::Kind>(in.byte() % PlacementStep::kKinds);
        if (s.kind == PlacementStep::kTranslate)
            s.by = readVec(in, -6, 6, 0.0);
        else
            s.angle = in.value(-7, 7);
    }
    return steps;
}

// The count is written as it is, so only 0 to 4 steps come back unchanged: 5 would be read as 5 %
// 5 = 0.
void writeSteps(ByteWriter& out, const std::vector<PlacementStep>& steps) {
    out.byte(static_cast<std::uint8_t>(steps.size()));
    for (const PlacementStep& s : steps) {
        out.byte(s.kind);
        if (s.kind == PlacementStep::kTranslate)
            writeVec(out, s.by);
        else
            out.value(s.angle);
    }
}

// Steps are folded in list order, each applied to the matrix made so far. An empty list gives a
// default-constructed Mat4.
Mat4 placementOf(const std::vector<PlacementStep>& steps) {
    Mat4 m;
    for (const PlacementStep& s : steps) {
        switch (s.kind) {
            case PlacementStep::kTranslate: m = m.translate(s.by); break;
            case PlacementStep::kRotateX: m = m.rotateX(s.angle); break;
            case PlacementStep::kRotateY: m = m.rotateY(s.angle); break;
            default: m = m.rotateZ(s.angle); break;
        }
    }
    return m;
}

// Mostly 1 to 4 copies; one byte in sixteen asks for 10, 20, ... 160, to
// reach past the tracer's chunk of 64 now and then: flattening a scene costs
// more than tracing a small one, so most inputs stay small.
int readCopies(ByteReader& in) {
    const int b = in.byte();
    // 0xEF (239) gives 1 + 239 % 4 = 4, 0xF0 gives 10 x 1 = 10, and 0xFF gives 10 x 16 = 160.
    return b < 0xF0 ? 1 + b % 4 : 10 * (b - 0xEF);
}

// Picks one byte that readCopies decodes to the same count: 3 becomes 2, and 20 becomes 0xF1.
// Counts such as 5 or 170, which no byte decodes to, throw.
void writeCopies(ByteWriter& out, int copies) {
    if (copies >= 1 && copies <= 4)
        out.byte(static_cast<std::uint8_t>(copies - 1));
    else if (copies % 10 == 0 && copies <= 160)
        out.byte(static_cast<std::uint8_t>(0xEF + copies / 10));
    else
        throw std::invalid_argument("copies: 1 to 4, or a multiple of 10 up to 160");
}

int shapeCount(const SceneRecipe& recipe) {
    int n = 0;
    for (const SphereRecipe& s : recipe.spheres) n += s.copies;
    return n;
}

bool anyTransparent(const SceneRecipe& recipe) {
    return std::any_of(recipe.spheres.begin(), recipe.spheres.end(),
                       [](const SphereRecipe& s) { return s.material.transparency != 0.0; });  // NaN too, as the tracer tests it
}

// Each ray costs a nearest-hit test and a shadow test per light against every
// shape. A ray that meets a transparent shape goes on as a chain of up to
// kMaxRefractions refracted rays, which do not count toward the depth, and
// every ray of a chain sends a mirror ray per light one level deeper: at most
// chain x (chain x lights)^d rays at depth d, bounded by
// chain x (chain x lights + 1)^depthLimit over all depths (the binomial sum).
double work(const SceneRecipe& recipe) {
    // The division rounds up, so a last partial step still counts its row: height 10, first row 3,
    // step 3 gives (7 + 2) / 3 = 3, for rows 3, 6 and 9.
    const int rows = recipe.firstRow < recipe.height ? (recipe.height - recipe.firstRow + recipe.rowStep - 1) / recipe.rowStep : 0;
    const double samples = static_cast<double>(rows) * recipe.width + static_cast<double>(recipe.rays.size());
    const double lights = static_cast<double>(recipe.lights.size());
    const double chain = anyTransparent(recipe) ? 1.0 + tracing::kMaxRefractions : 1.0;
    // For example 256 samples, one opaque shape, one light and depth limit 10 give 256 x 2 x 2 x 1
    // x 2^10 = 1048576, just over the budget. The 1 added to the shape count keeps the estimate
    // above zero for a scene with no shapes.
    return samples * (1 + shapeCount(recipe)) * (lights + 1) * chain * std::pow(chain * lights + 1, recipe.depthLimit);
}

// A sphere that counts its intersection tests, for the work bound to be
// checked against the trace itself. Its copies are made by replaying its
// placements, so that they hold the same bits as a plain sphere's.
class CountingSphere final : public Sphere {
public:
    // The counter is borrowed and must outlive every sphere that points to it. Radius and material
    // are kept here as well, so that clone can construct a fresh sphere from them.
    CountingSphere(const MaterialProps& props, double radius, std::uint64_t* tests)
        : Sphere(props, radius), props_(props), radius_(radius), tests_(tests) {}

    // Counts before testing, so misses cost as much as hits. The increment is not atomic: a scene
    // of these spheres is to be traced by one thread at a time.
    bool intersect(const Ray& ray, Vec4& hit) const override {
        ++*tests_;
        return Sphere::intersect(ray, hit);
    }
    void transform(const Mat4& m) override {
        placements_.push_back(m);
        Sphere::transform(m);
    }
    std::unique_ptr<Shape> clone() const override {
        auto copy = std::make_unique<CountingSphere>(props_, radius_, tests_);
        // Goes through the overridden transform, so the copy records the same history and can
        // itself be cloned.
        for (const Mat4& m : placements_) copy->transform(m);
        return copy;
    }

private:
    MaterialProps props_;
    double radius_;
    std::uint64_t* tests_;
    std::vector<Mat4> placements_;
};

// The primary ray of sample (row, column), as the renderer casts it.
Ray sampleRay(const RenderJob& job, int row, int column) {
    const ImagePlane plane(job);
    return {job.eye, plane.direction(plane.rowOffset(row), column)};
}

}  // namespace

// Small fields are brought into range by remainders, so any byte is accepted. Fields used as a
// divisor, such as the height and width, have to be read before those that depend on them.
SceneRecipe readSceneRecipe(ByteReader& in) {
    SceneRecipe r;
    r.width = 1 + in.byte() % 16;
    r.height = 1 + in.byte() % 16;
    r.depthLimit = in.byte() % 11;
    // Being below the height, the first row leaves at least one row to render.
    r.firstRow = in.byte() % r.height;
    r.rowStep = 1 + in.byte() % 3;
    r.ambient = readColour(in);

    const int sphereCount = in.byte() % 9;
    int shapes = 0;
    for (int i = 0; i < sphereCount; ++i) {
        SphereRecipe s;
        s.radius = in.value(0, 3);
        MaterialProps& m = s.material;
        m.name = "fuzz";
        m.ambient = readColour(in);
        m.diffuse = readColour(in);
        m.specular = readColour(in);
        m.shininess = in.value(0, 400);
        m.reflectivity = in.value(0, 1);
        m.refractiveIndex = in.value(0, 3);
        m.transparency = in.value(0, 1);
        s.placement = readSteps(in);
        s.copies = readCopies(in);
        s.step = readSteps(in);
        // Clamped only after the step is read, so a sphere takes its bytes whether or not there is
        // room for it, and the fields after it stay aligned. With 70 shapes already counted, a
        // request for 40 copies gets 10; with 80 it gets 0 and the sphere is dropped.
        s.copies = std::min(s.copies, SceneRecipe::kMaxShapes - shapes);
        if (s.copies <= 0) continue;
        shapes += s.copies;
        r.spheres.push_back(s);
    }

    r.lights.resize(in.byte() % 5);
    for (LightRecipe& l : r.lights) {
        l.where = static_cast<LightRecipe::Where>(in.byte() % LightRecipe::kWheres);
        switch (l.where) {
            case LightRecipe::kAnywhere: l.position = readVec(in, -12, 12, 1.0); break;
            case LightRecipe::kAtSampleHit:
                l.row = in.byte() % r.height;
                l.column = in.byte() % r.width;
                break;
            default:
                // Kept as a raw byte; buildScene reduces it to the number of spheres.
                l.sphere = in.byte();
                l.along = readVec(in, -1, 1, 0.0);
                break;
        }
        l.diffuse = readColour(in);
        l.specular = readColour(in);
    }

    r.rays.resize(in.byte() % 3);
    for (RayRecipe& ray : r.rays) {
        ray.origin = readVec(in, -6, 6, 1.0);
        ray.direction = readVec(in, -1, 1, 0.0);
        ray.mediumIndex = in.value(0, 3);
        // 0 to 11, while the depth limit is at most 10, so a ray may start beyond the limit.
        ray.depth = in.byte() % 12;
        ray.cutOff = in.value(0, 200);
    }
    // Comes last because the estimate needs the shapes, lights and extra rays already decoded.
    limitWork(r);
    return r;
}

// Sizes counted from 1 are stored less 1, since the reader adds it back: width 16 is written as
// 15. The material name is not written, as the reader sets a fixed one. A recipe over the work
// budget comes back trimmed.
void writeSceneRecipe(const SceneRecipe& r, ByteWriter& out) {
    out.byte(static_cast<std::uint8_t>(r.width - 1));
    out.byte(static_cast<std::uint8_t>(r.height - 1));
    out.byte(static_cast<std::uint8_t>(r.depthLimit));
    out.byte(static_cast<std::uint8_t>(r.firstRow));
    out.byte(static_cast<std::uint8_t>(r.rowStep - 1));
    writeColour(out, r.ambient);

    out.byte(static_cast<std::uint8_t>(r.spheres.size()));
    for (const SphereRecipe& s : r.spheres) {
        out.value(s.radius);
        const MaterialProps& m = s.material;
        writeColour(out, m.ambient);
        writeColour(out, m.diffuse);
        writeColour(out, m.specular);
        out.value(m.shininess);
        out.value(m.reflectivity);
        out.value(m.refractiveIndex);
        out.value(m.transparency);
        writeSteps(out, s.placement);
        writeCopies(out, s.copies);
        writeSteps(out, s.step);
    }

    out.byte(static_cast<std::uint8_t>(r.lights.size()));
    for (const LightRecipe& l : r.lights) {
        out.byte(l.where);
        // Only the fields its placement uses are written; the others come back as defaults. The
        // cases must match the reader's, or everything after this light shifts.
        switch (l.where) {
            case LightRecipe::kAnywhere: writeVec(out, l.position); break;
            case LightRecipe::kAtSampleHit:
                out.byte(static_cast<std::uint8_t>(l.row));
                out.byte(static_cast<std::uint8_t>(l.column));
                break;
            default:
                out.byte(static_cast<std::uint8_t>(l.sphere));
                writeVec(out, l.along);
                break;
        }
        writeColour(out, l.diffuse);
        writeColour(out, l.specular);
    }

    out.byte(static_cast<std::uint8_t>(r.rays.size()));
    for (const RayRecipe& ray : r.rays) {
        writeVec(out, ray.origin);
        writeVec(out, ray.direction);
        out.value(ray.mediumIndex);
        out.byte(static_cast<std::uint8_t>(ray.depth));
        out.value(ray.cutOff);
    }
}

// Halves both sides of the image first, then lowers the depth limit. The 1048576 of a 16 x 16
// example falls to 262144 at 8 x 8, and its depth is kept. Extra rays are not removed, yet a
// decoded recipe still ends within budget: at one sample and depth 0 the largest is 3 rays x 81 x
// 5 x 65 = 78975.
void limitWork(SceneRecipe& r) {
    while (work(r) > kWorkBudget && (r.width > 1 || r.height > 1)) {
        r.width = std::max(1, r.width / 2);
        r.height = std::max(1, r.height / 2);
        // Keeps the first row and the lights' sample positions inside the smaller image. A light
        // at a sample hit therefore belongs to a sample of the trimmed image.
        r.firstRow = std::min(r.firstRow, r.height - 1);
        for (LightRecipe& l : r.lights) {
            l.row = std::min(l.row, r.height - 1);
            l.column = std::min(l.column, r.width - 1);
        }
    }
    while (work(r) > kWorkBudget && r.depthLimit > 0) --r.depthLimit;
}

double recipeWork(const SceneRecipe& recipe) { return work(recipe); }

void buildScene(const SceneRecipe& r, Scene& scene, std::uint64_t* intersectTests) {
    scene.setAmbient(r.ambient);
    scene.setDepthLimit(r.depthLimit);
    std::vector<const Sphere*> firstCopies;
    std::uint64_t buildTests = 0;
    for (const SphereRecipe& s : r.spheres) {
        std::unique_ptr<Sphere> sphere;
        if (intersectTests != nullptr)
            sphere = std::make_unique<CountingSphere>(s.material, s.radius, intersectTests);
        else
            sphere = std::make_unique<Sphere>(s.material, s.radius);
        sphere->transform(placementOf(s.placement));
        const Mat4 step = placementOf(s.step);
        for (int k = 0; k < s.copies; ++k) {
            scene.addShape(*sphere);
            // The pointer is to the object the scene holds, not to the local sphere, which moves
            // on and is then destroyed. It stays valid while the list of shapes grows, as the list
            // holds pointers. The cast holds because the shape just added is a Sphere.
            if (k == 0) firstCopies.push_back(static_cast<const Sphere*>(scene.shapes().back().get()));
            // The step accumulates: copy k has had the placement, then the step k times.
            sphere->transform(step);
        }
    }
    // Taken after the shapes and put back after the lights, so a count the caller already had is
    // kept rather than cleared.
    if (intersectTests != nullptr) buildTests = *intersectTests;

    // Serves only to cast the primary rays that place lights, so no image is given.
    const RenderJob job = recipeRenderJob(r, scene, nullptr);
    for (const LightRecipe& l : r.lights) {
        // Starts from the recipe's position, which stays in use when the sample's ray hits nothing
        // or there are no spheres to sit on.
        Light light{l.position, {}, l.diffuse, l.specular};
        if (l.where == LightRecipe::kAtSampleHit) {
            // The nearest hit as the tracer picks it: the earlier shape of
            // two equally near ones.
            const Ray ray = sampleRay(job, l.row, l.column);
            bool found = false;
            double nearest = 0.0;
            for (const auto& shape : scene.shapes()) {
                Vec4 q;
                if (!shape->intersect(ray, q)) continue;
                const Vec4 fromEye = q - ray.origin;
                // Squared distances order the hits just as distances would. The test of found
                // comes first because nearest holds no distance until the first hit.
                if (!found || dot(fromEye, fromEye) < nearest) {
                    light.position = q;
                    nearest = dot(fromEye, fromEye);
                    found = true;
                }
            }
        } else if (l.where == LightRecipe::kOnSphere && !firstCopies.empty()) {
            // One entry per sphere recipe, whatever its copies: with three entries, 200 picks 200
            // % 3 = 2, the third.
            const Sphere& sphere = *firstCopies[l.sphere % firstCopies.size()];
            // The point is made in the sphere's own space and then moved by its matrix, so the
            // direction turns with the sphere's rotations.
            const Vec4 local = unitByReciprocal(l.along) * sphere.geometry().radius;
            light.position = sphere.getMatrix().transformVec(Vec4::point(local.x, local.y, local.z));
        }
        scene.addLight(light);
    }
    // Placing the lights is not the trace's work.
    if (intersectTests != nullptr) *intersectTests = buildTests;
}

// The frame driver sets up the rest of the job; only the choice of rows is the recipe's. Rendering
// and light placement both come through here, so they share one camera.
RenderJob recipeRenderJob(const SceneRecipe& r, const Scene& scene, Rgb* image) {
    RenderJob job = frameRenderJob(scene, image, FrameSize{r.width, r.height});
    job.firstRow = r.firstRow;
    job.rowStep = r.rowStep;
    return job;
}

}  // namespace tallix::fuzz
