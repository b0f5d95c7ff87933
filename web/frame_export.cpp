// The page's way into the frame driver: the page writes a frame's waveform
// into tallixWaveform(), asks for rows of a frame, and reads RGBA pixels.
#include <emscripten/emscripten.h>
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "frame/color_buffer.h"
#include "frame/frame_clock.h"
#include "frame/frame_driver.h"
#include "frame/screen_color.h"

namespace {

using namespace tallix;

Waveform gWaveform{};
FrameClock gClock;
ChannelLevels gLevels{};
char gChecksum[17] = {};
// The samples of the last picture if it was a whole one: its checksum is
// worked out only when asked for (exact mode), a loud frame's cost otherwise.
int gWholeSamples = 0;

// Grown on demand and never cleared as a whole: a worker of detail mode
// touches only its own rows of a large picture.
Rgb* gImage = nullptr;
long long gImageSamples = 0;
std::uint8_t* gPixels = nullptr;
long long gPixelBytes = 0;

// A pixel's four bytes, R G B A in memory (WebAssembly is little-endian),
// stored at once.
std::uint32_t rgbaWord(const ScreenColor& colour) {
    return colour.red | static_cast<std::uint32_t>(colour.green) << 8 | static_cast<std::uint32_t>(colour.blue) << 16 |
           0xff000000u;
}

void storeWords(std::uint32_t word, int count, std::uint8_t*& out) {
    for (int b = 0; b < count; ++b, out += 4) std::memcpy(out, &word, 4);
}

#if defined(__wasm_simd128__)
// componentToByte (frame/screen_color.cpp) in two lanes by the same steps:
// not above 0 (NaN too) gives 0, 1 and above 1 give 1, then x255 truncated;
// each byte in the low byte of i32 lane 0 or 1, the others zero.
v128_t componentBytes(v128_t value) {
    const v128_t belowOne = wasm_f64x2_pmin(wasm_f64x2_splat(1.0), value);  // value < 1 ? value : 1
    const v128_t clamped = wasm_v128_and(belowOne, wasm_f64x2_gt(value, wasm_f64x2_splat(0.0)));
    return wasm_i32x4_trunc_sat_f64x2_zero(wasm_f64x2_mul(clamped, wasm_f64x2_splat(255.0)));
}
#endif

// A row of samples as RGBA pixels, each `block` pixels wide: screenColor's
// bytes. In the SIMD module two samples at a time, their six components in
// three vectors.
void rowPixels(const Rgb* sample, int width, int block, std::uint8_t*& out) {
    int x = 0;
#if defined(__wasm_simd128__)
    const v128_t opaque = wasm_i32x4_splat(static_cast<std::int32_t>(0xff000000u));
    for (; x + 2 <= width; x += 2) {
        const double* c = sample[x].data();  // two samples: r0 c1 c2 r1 c1 c2
        const v128_t first = componentBytes(wasm_v128_load(c)), middle = componentBytes(wasm_v128_load(c + 2)),
                     last = componentBytes(wasm_v128_load(c + 4));
        // Bytes 0, 4, 8, 12: components 0, 1, 2 of the first sample and 0 of
        // the second; 16, 20: its components 1 and 2. Byte 1 is zero. The
        // screen shows component 2 as green, 1 as blue.
        const v128_t components = wasm_i32x4_shuffle(first, middle, 0, 1, 4, 5);
        const v128_t pixels =
            wasm_v128_or(wasm_i8x16_shuffle(components, last, 0, 8, 4, 1, 12, 20, 16, 1, 0, 8, 4, 1, 12, 20, 16, 1),
                         opaque);
        if (block == 1) {
            wasm_v128_store64_lane(out, pixels, 0);
            out += 8;
        } else if (block == 2) {  // the live picture: each pixel twice, one store
            wasm_v128_store(out, wasm_i32x4_shuffle(pixels, pixels, 0, 0, 1, 1));
            out += 16;
        } else {
            storeWords(static_cast<std::uint32_t>(wasm_i32x4_extract_lane(pixels, 0)), block, out);
            storeWords(static_cast<std::uint32_t>(wasm_i32x4_extract_lane(pixels, 1)), block, out);
        }
    }
#endif
    for (; x < width; ++x) storeWords(rgbaWord(screenColor(sample[x])), block, out);
}

template <class T>
T* reserve(T* buffer, long long& have, long long want) {
    if (want <= have) return buffer;
    std::free(buffer);
    buffer = static_cast<T*>(std::malloc(static_cast<std::size_t>(want) * sizeof(T)));
    if (buffer == nullptr) throw std::bad_alloc();
    have = want;
    return buffer;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE unsigned char* tallixWaveform() { return &gWaveform[0][0]; }

// Renders rows firstRow, firstRow + rowStep, ... of frame `index` at width x
// height samples and returns their pixels, RGBA, each sample a block x block
// square, the rows one after another. The whole picture (row 0, step 1) is
// the frame driver's renderFrame, with its checksum in tallixChecksum().
EMSCRIPTEN_KEEPALIVE std::uint8_t* tallixRenderRows(double index, int width, int height, int block, int firstRow,
                                                   int rowStep) {
    const long long samples = static_cast<long long>(width) * height;
    gImage = reserve(gImage, gImageSamples, samples);
    gLevels = measureLevels(gWaveform);
    renderFrameRows(gWaveform, gClock.anglesOf(static_cast<long long>(index)), gImage, FrameSize{width, height}, firstRow,
                    rowStep);
    gWholeSamples = firstRow == 0 && rowStep == 1 ? static_cast<int>(samples) : 0;

    const int rows = rowPartCount(height, firstRow, rowStep);
    const long long rowBytes = static_cast<long long>(width) * block * 4;
    gPixels = reserve(gPixels, gPixelBytes, rows * rowBytes * block);
    std::uint8_t* out = gPixels;
    for (int y = firstRow; y < height; y += rowStep) {
        std::uint8_t* line = out;
        rowPixels(gImage + static_cast<long long>(y) * width, width, block, out);
        for (int b = 1; b < block; ++b) {
            std::copy(line, line + rowBytes, out);
            out += rowBytes;
        }
    }
    return gPixels;
}

// Bytes written by the last tallixRenderRows.
EMSCRIPTEN_KEEPALIVE double tallixPixelBytes(int width, int height, int block, int firstRow, int rowStep) {
    return static_cast<double>(rowPartCount(height, firstRow, rowStep)) * width * block * 4 * block;
}

// The FNV-1a 64 of the last picture's colour buffer, 16 hex digits, if it
// was a whole one; else empty.
EMSCRIPTEN_KEEPALIVE const char* tallixChecksum() {
    if (gWholeSamples == 0) {
        gChecksum[0] = '\0';
    } else {
        std::snprintf(gChecksum, sizeof gChecksum, "%016llx",
                      static_cast<unsigned long long>(colorBufferChecksum(gImage, gWholeSamples)));
    }
    return gChecksum;
}

// The two channel levels of the last frame.
EMSCRIPTEN_KEEPALIVE const int* tallixLevels() { return gLevels.data(); }
}
