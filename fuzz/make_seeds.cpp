// Writes the seed corpora of the fuzz targets into DIR/frame, DIR/scene and
// DIR/audio: the cases the tests care about, as inputs the fuzzers start
// mutating from. Generated on every run, so no binary inputs live in the tree.
//
//   tallix_fuzz_seeds DIR

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "fuzz_bytes.h"
#include "scene_recipe.h"

using namespace tallix;
using namespace tallix::fuzz;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// --- Frames: 1152 waveform bytes, then the frame number. ---

Bytes frameInput(unsigned char (*sample)(int channel, int j), std::uint32_t frame) {
    Bytes bytes;
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 576; ++j) bytes.push_back(sample(c, j));
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(frame >> (8 * i)));
    return bytes;
}

void writeFrameSeeds(const fs::path& dir) {
    struct Seed {
        const char* name;
        unsigned char (*sample)(int channel, int j);
        std::uint32_t frame;
    };
    const Seed seeds[] = {
        {"silence-zero", [](int, int) -> unsigned char { return 0x00; }, 1},
        {"silence-mid", [](int, int) -> unsigned char { return 0x80; }, 7},
        {"max-both", [](int, int j) -> unsigned char { return j % 2 ? 255 : 0; }, 1},
        {"max-left-only", [](int c, int j) -> unsigned char { return c == 0 && j % 2 ? 255 : 0; }, 3},
        {"level-one", [](int, int j) -> unsigned char { return j % 2 ? 0x80 : 0x7F; }, 2},
        // Steps of 6 give a level of 11 (no bead), steps of 7 one of 13 (one bead).
        {"level-11-12", [](int c, int j) -> unsigned char { return static_cast<unsigned char>(j % 2 ? (c ? 7 : 6) : 0); }, 40},
        {"sine", [](int c, int j) -> unsigned char {
             return static_cast<unsigned char>(128 + 100 * std::sin(j * (c ? 0.3 : 0.05)));
         }, 1000},
        {"noise-late", [](int c, int j) -> unsigned char { return static_cast<unsigned char>((j * 2654435761u + c) >> 13); },
         0x7FFFFFFFu},
    };
    for (const Seed& s : seeds) writeFile(dir / s.name, frameInput(s.sample, s.frame));
}

// --- Scenes: SceneRecipe bytes. ---

MaterialProps material(const Rgb& ambient, double transparency, double refractiveIndex = 1.0) {
    return {"fuzz", ambient, {0.3, 0.3, 0.3}, {0.2, 0.2, 0.2}, 300.0, 0.5, refractiveIndex, transparency};
}

PlacementStep move(double x, double y, double z) { return {PlacementStep::kTranslate, Vec4::direction(x, y, z), 0.0}; }
PlacementStep turn(PlacementStep::Kind kind, double angle) { return {kind, Vec4::direction(), angle}; }

LightRecipe lightAt(double x, double y, double z) {
    LightRecipe l;
    l.position = Vec4::point(x, y, z);
    l.diffuse = l.specular = {1.0, 1.0, 1.0};
    return l;
}

SceneRecipe baseRecipe(int size, int depthLimit) {
    SceneRecipe r;
    r.width = r.height = size;
    r.depthLimit = depthLimit;
    r.ambient = {0.6, 0.6, 0.6};
    return r;
}

// The frame driver's picture: a transparent core, three orbiters, a stack of beads.
SceneRecipe frameLike() {
    SceneRecipe r = baseRecipe(16, 3);
    r.height = 9;
    r.spheres.push_back({1.0, material({0.5, 0.2, 0.5}, 1.0), {move(0, 0, -2)}, 1, {}});
    r.spheres.push_back({0.15, material({0.2, 0.8, 0.2}, 0.0), {move(0, 0, -2), turn(PlacementStep::kRotateY, 0.4), move(1, 0, 0)}, 1, {}});
    r.spheres.push_back({0.1, material({0.8, 0.2, 0.2}, 0.0), {move(0, 0, -2), turn(PlacementStep::kRotateX, 0.3), move(0, 1, 0)}, 1, {}});
    r.spheres.push_back({0.17, material({0.2, 0.2, 0.8}, 0.0), {move(0, 0, -2), turn(PlacementStep::kRotateZ, 0.5), move(-1, 0, 0)}, 1, {}});
    r.spheres.push_back({0.08, material({0.2, 0.8, 0.2}, 0.0), {move(-2, -1, -2)}, 10, {move(0, 0.18, 0)}});
    r.lights = {lightAt(5, 3, 10), lightAt(-3, 5, 8)};
    return r;
}

// Glass spheres in a row down the view axis, past the tracer's chunk of 64
// and its bound on a chain of refractions.
SceneRecipe glassRow() {
    SceneRecipe r = baseRecipe(4, 2);
    r.spheres.push_back({0.4, material({0.1, 0.1, 0.1}, 1.0, 1.5), {move(0, 0, -1)}, 70, {move(0, 0, -1)}});
    r.lights = {lightAt(0, 5, 0)};
    RayRecipe ray;
    ray.direction = Vec4::direction(0, 0, -1);
    r.rays.push_back(ray);
    return r;
}

// A light exactly where a primary ray meets a sphere, another on a surface.
SceneRecipe lightOnSurface() {
    SceneRecipe r = baseRecipe(4, 4);
    r.spheres.push_back({1.0, material({0.5, 0.5, 0.5}, 0.0), {move(0, 0, -3)}, 1, {}});
    r.spheres.push_back({0.5, material({0.5, 0.5, 0.5}, 0.5, 1.3), {move(1, 1, -4)}, 1, {}});
    LightRecipe hit = lightAt(0, 0, 0);
    hit.where = LightRecipe::kAtSampleHit;
    hit.row = 2;
    hit.column = 2;
    LightRecipe on = lightAt(0, 0, 0);
    on.where = LightRecipe::kOnSphere;
    on.sphere = 1;
    on.along = Vec4::direction(0, 0, 1);
    r.lights = {hit, on};
    return r;
}

// Radii and indices at and beyond their edges.
SceneRecipe hostileSpheres() {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    SceneRecipe r = baseRecipe(3, 10);
    r.spheres.push_back({0.0, material({1, 1, 1}, 0.0), {move(0, 0, -2)}, 1, {}});
    r.spheres.push_back({-1.0, material({1, 0, 0}, 1.0, 0.0), {move(0.5, 0, -3)}, 1, {}});
    r.spheres.push_back({1e-300, material({0, 1, 0}, 1.0, 1e300), {move(-0.5, 0, -3)}, 1, {}});
    r.spheres.push_back({1e300, material({0, 0, 1}, 0.5, 1.5), {}, 1, {}});
    r.spheres.push_back({nan, material({1, 1, 0}, 0.0), {move(0, 0.5, -2)}, 1, {}});
    r.spheres.push_back({inf, material({0, 1, 1}, 1.0, inf), {move(0, 0, inf)}, 1, {}});
    r.lights = {lightAt(0, 0, 0), lightAt(nan, 0, 0)};
    RayRecipe zero;  // a zero direction: NaN once made of unit length
    r.rays.push_back(zero);
    return r;
}

// The eye inside a large glass sphere; rays from outside into it at every depth.
SceneRecipe insideGlass() {
    SceneRecipe r = baseRecipe(8, 10);
    r.spheres.push_back({5.0, material({0.3, 0.3, 0.3}, 1.0, 1.5), {}, 1, {}});
    r.spheres.push_back({1.0, material({0.8, 0.2, 0.2}, 0.0), {move(0, 0, -3)}, 1, {}});
    r.lights = {lightAt(0, 3, 0)};
    for (int depth : {0, 11}) {
        RayRecipe ray;
        ray.origin = Vec4::point(0, 0, 10);
        ray.direction = Vec4::direction(0, 0, -1);
        ray.depth = depth;
        ray.mediumIndex = 0.0;
        r.rays.push_back(ray);
    }
    return r;
}

// One ray down a row of glass spheres at depth limit 0: the work bound once
// counted one ray for it, where the tracer follows a chain of refractions
// that do not count toward the depth, two dozen times the bound. Mutated to
// send mirror rays at every level, such a chain grows past any timeout.
SceneRecipe refractionChain() {
    SceneRecipe r = baseRecipe(1, 0);
    r.spheres.push_back({0.4, material({0.1, 0.1, 0.1}, 1.0, 1.5), {move(0, 0, -1.5)}, 40, {move(0, 0, -1)}});
    r.lights = {lightAt(40, 0, 2)};
    RayRecipe ray;
    ray.direction = Vec4::direction(0, 0, -1);
    ray.depth = 0;
    r.rays.push_back(ray);
    return r;
}

SceneRecipe empty() { return baseRecipe(1, 0); }

void writeSceneSeeds(const fs::path& dir) {
    const struct {
        const char* name;
        SceneRecipe recipe;
    } seeds[] = {{"frame-like", frameLike()},      {"glass-row", glassRow()},         {"light-on-surface", lightOnSurface()},
                 {"hostile-spheres", hostileSpheres()}, {"inside-glass", insideGlass()}, {"empty", empty()},
                 {"refraction-chain", refractionChain()}};
    for (const auto& s : seeds) {
        SceneRecipe recipe = s.recipe;
        limitWork(recipe);
        ByteWriter out;
        writeSceneRecipe(recipe, out);
        // A seed must read back as written, or it seeds something else.
        ByteReader in(out.bytes().data(), out.bytes().size());
        ByteWriter again;
        writeSceneRecipe(readSceneRecipe(in), again);
        if (again.bytes() != out.bytes()) throw std::runtime_error(std::string("scene seed does not read back: ") + s.name);
        writeFile(dir / s.name, out.bytes());
    }
}

// --- Audio: short files in the formats people play. ---

void writeSound(const fs::path& path, int format, int rate, int channels, int frames) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(nullptr));
    std::vector<short> samples;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples.push_back(static_cast<short>(20000 * std::sin(i * (0.05 + 0.07 * c)) + (i % 7) * 300));
    sf_writef_short(file, samples.data(), frames);
    sf_close(file);
}

void writeAudioSeeds(const fs::path& dir) {
    writeSound(dir / "stereo16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 2, 1200);
    writeSound(dir / "mono8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 4000, 1, 700);
    writeSound(dir / "float-3ch.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 3, 300);
    writeSound(dir / "adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 8000, 1, 1000);
    writeSound(dir / "stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 2, 1500);
    writeSound(dir / "mono24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 11025, 1, 800);
    writeSound(dir / "stereo.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8000, 2, 2000);
    writeSound(dir / "mono.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8000, 1, 600);
    writeSound(dir / "mono.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 8000, 1, 500);

    // An interrupted download: the Ogg stream ends inside a page, so that
    // libsndfile cannot tell its length.
    Bytes ogg = readFile(dir / "stereo.ogg");
    ogg.resize(ogg.size() * 3 / 4);
    writeFile(dir / "truncated.ogg", ogg);
    // Cut inside the Vorbis headers: libsndfile refuses it (and loses
    // memory doing so, see lsan.supp).
    ogg.resize(200);
    writeFile(dir / "headers-only.ogg", ogg);

    // A FLAC stream that does not give its length (total samples 0 in
    // STREAMINFO), whole, and with its first frame garbled: the length must
    // be counted by decoding, and the decoding fails.
    Bytes flac = readFile(dir / "mono24.flac");
    const std::size_t info = 8;  // after "fLaC" and the block header
    flac.at(info + 13) &= 0xF0;
    for (std::size_t i = info + 14; i < info + 18; ++i) flac.at(i) = 0;
    writeFile(dir / "unknown-length.flac", flac);
    std::size_t frames = 4;
    for (bool last = false; !last;) {
        last = (flac.at(frames) & 0x80) != 0;
        frames += 4 + ((flac.at(frames + 1) << 16) | (flac.at(frames + 2) << 8) | flac.at(frames + 3));
    }
    for (std::size_t i = frames + 20; i < frames + 60; ++i) flac.at(i) ^= 0x5A;
    writeFile(dir / "unknown-length-garbled.flac", flac);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    try {
        const fs::path root = argv[1];
        for (const char* target : {"frame", "scene", "audio"}) {
            fs::remove_all(root / target);
            fs::create_directories(root / target);
        }
        writeFrameSeeds(root / "frame");
        writeSceneSeeds(root / "scene");
        writeAudioSeeds(root / "audio");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tallix_fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
