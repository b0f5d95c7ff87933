// The page's way into the frame driver: the page writes a frame's waveform
// into tallixWaveform(), asks for rows of a frame, and reads RGBA pixels.
#include <emscripten/emscripten.h>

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
        const Rgb* sample = gImage + static_cast<long long>(y) * width;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t word = rgbaWord(screenColor(sample[x]));
            for (int b = 0; b < block; ++b, out += 4) std::memcpy(out, &word, 4);
        }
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
