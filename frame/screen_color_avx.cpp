// screenRowPixels eight samples at a time, four components to a register:
// compiled for AVX and used where the processor has it. Each component is
// byteOf's, as in screen_color.cpp: the maximum with 0 gives 0 for NaN, then
// the minimum with 1, x255, truncated.
#include "frame/screen_color.h"

#if TALLIX_HAVE_AVX_PATH
#include <immintrin.h>
#endif

namespace tallix {

#if TALLIX_HAVE_AVX_PATH
int screenPixelsOfFour(const Rgb* samples, int count, std::uint8_t* rgb) {
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), scale = _mm256_set1_pd(255.0);
    // The components come in the samples' order (red, second, third) and go
    // out in the screen's (red, third, second): 24 bytes, 16 and then 8.
    const __m128i firstBytes = _mm_setr_epi8(0, 2, 1, 3, 5, 4, 6, 8, 7, 9, 11, 10, 12, 14, 13, 15);
    const __m128i lastBytes = _mm_setr_epi8(1, 0, 2, 4, 3, 5, 7, 6, -1, -1, -1, -1, -1, -1, -1, -1);
    int c = 0;
    for (; c + 8 <= count; c += 8) {
        const double* components = samples[c].data();
        __m128i whole[6];
        for (int k = 0; k < 6; ++k) {
            const __m256d clamped = _mm256_min_pd(_mm256_max_pd(_mm256_loadu_pd(components + 4 * k), zero), one);
            whole[k] = _mm256_cvttpd_epi32(_mm256_mul_pd(clamped, scale));
        }
        const __m128i first = _mm_packus_epi16(_mm_packs_epi32(whole[0], whole[1]), _mm_packs_epi32(whole[2], whole[3]));
        const __m128i last = _mm_packus_epi16(_mm_packs_epi32(whole[4], whole[5]), _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 3 * c), _mm_shuffle_epi8(first, firstBytes));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rgb + 3 * c + 16), _mm_shuffle_epi8(last, lastBytes));
    }
    return c;
}
#else
// Never called: the four-lane path is only on x86.
int screenPixelsOfFour(const Rgb*, int, std::uint8_t*) { return 0; }
#endif

}  // namespace tallix
