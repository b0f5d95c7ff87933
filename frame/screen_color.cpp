#include "frame/screen_color.h"

#include <algorithm>

#include "math/lanes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tallix {

namespace {

// Written so that NaN fails the first test.
inline std::uint8_t byteOf(double value) {
    const double clamped = value > 0.0 ? (value < 1.0 ? value : 1.0) : 0.0;
    return static_cast<std::uint8_t>(static_cast<int>(clamped * 255.0));
}

// byteOf of the eight components at `at` (offsets from `components`): the
// maximum with 0 gives its second operand where the first is NaN, so NaN and
// everything at or below 0 become 0; then the minimum with 1, x255,
// truncated, as byteOf does.
#if defined(__SSE2__)
inline __m128i eightBytes(const double* components, const int (&at)[8]) {
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0), scale = _mm_set1_pd(255.0);
    __m128i whole[4];
    for (int k = 0; k < 4; ++k) {
        const __m128d pair = _mm_loadh_pd(_mm_load_sd(components + at[2 * k]), components + at[2 * k + 1]);
        const __m128d clamped = _mm_min_pd(_mm_max_pd(pair, zero), one);
        whole[k] = _mm_cvttpd_epi32(_mm_mul_pd(clamped, scale));
    }
    const __m128i low = _mm_unpacklo_epi64(whole[0], whole[1]), high = _mm_unpacklo_epi64(whole[2], whole[3]);
    return _mm_packus_epi16(_mm_packs_epi32(low, high), _mm_setzero_si128());
}
#endif

}  // namespace

std::uint8_t componentToByte(double value) { return byteOf(value); }

ScreenColor screenColor(const Rgb& sample) {
    return {componentToByte(sample[0]), componentToByte(sample[2]), componentToByte(sample[1])};
}

void screenRowPixels(const Rgb* samples, int count, std::uint8_t* rgb) {
    static_assert(sizeof(Rgb) == 3 * sizeof(double), "a row of samples is a row of doubles");
    if (count <= 0) return;
    int c = 0;
#if TALLIX_HAVE_AVX_PATH
    if (fourLanesAvailable()) c = screenPixelsOfFour(samples, count, rgb);
#endif
#if defined(__SSE2__)
    // Eight samples, 24 bytes, at a time, each pixel's components read in
    // screen order (red, then the third, then the second).
    static constexpr int kAt[3][8] = {{0, 2, 1, 3, 5, 4, 6, 8}, {7, 9, 11, 10, 12, 14, 13, 15},
                                      {17, 16, 18, 20, 19, 21, 23, 22}};
    for (; c + 8 <= count; c += 8) {
        const double* components = samples[c].data();
        for (int part = 0; part < 3; ++part)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(rgb + 3 * c + 8 * part), eightBytes(components, kAt[part]));
    }
#endif
    for (; c < count; ++c) {
        const ScreenColor colour = screenColor(samples[c]);
        rgb[3 * c] = colour.red;
        rgb[3 * c + 1] = colour.green;
        rgb[3 * c + 2] = colour.blue;
    }
}

std::vector<std::uint8_t> screenPixels(const Rgb* image, int width, int height, int block) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * block * 3;
    std::vector<std::uint8_t> pixels(rowBytes * height * block);
    for (int r = 0; r < height; ++r) {
        std::uint8_t* row = &pixels[static_cast<std::size_t>(r) * block * rowBytes];
        screenRowPixels(image + static_cast<std::size_t>(r) * width, width, row);
        // Widened in place from the right, so that no pixel is read after it is overwritten.
        for (int c = width - 1; block > 1 && c >= 0; --c) {
            for (int b = block - 1; b >= 0; --b) std::copy_n(row + c * 3, 3, row + (static_cast<std::size_t>(c) * block + b) * 3);
        }
        for (int b = 1; b < block; ++b) std::copy(row, row + rowBytes, row + b * rowBytes);
    }
    return pixels;
}

}  // namespace tallix
