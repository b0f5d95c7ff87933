#pragma once

// Lane4, for the files compiled for AVX (the *_avx.cpp sources, given -mavx
// by their CMake target): included elsewhere it would not compile. Their
// callers check fourLanesAvailable() first.
#if !defined(__AVX__)
#error "math/lanes_avx.h is for the sources compiled with AVX"
#endif

#include <immintrin.h>

#include "math/lanes.h"

namespace tallix {

struct Lane4 {
    __m256d v;
    struct Mask {
        __m256d v;
    };
    static constexpr int kWidth = 4;
    static Lane4 all(double x) { return {_mm256_set1_pd(x)}; }
    static Lane4 of(double a, double b, double c, double d) { return {_mm256_set_pd(d, c, b, a)}; }
    static Lane4 load(const double* p) { return {_mm256_loadu_pd(p)}; }
    void store(double* p) const { _mm256_storeu_pd(p, v); }
};
inline Lane4 operator+(Lane4 a, Lane4 b) { return {_mm256_add_pd(a.v, b.v)}; }
inline Lane4 operator-(Lane4 a, Lane4 b) { return {_mm256_sub_pd(a.v, b.v)}; }
inline Lane4 operator*(Lane4 a, Lane4 b) { return {_mm256_mul_pd(a.v, b.v)}; }
inline Lane4 operator/(Lane4 a, Lane4 b) { return {_mm256_div_pd(a.v, b.v)}; }
inline Lane4 squareRoot(Lane4 a) { return {_mm256_sqrt_pd(a.v)}; }
inline Lane4::Mask operator<(Lane4 a, Lane4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)}; }
inline Lane4::Mask operator>(Lane4 a, Lane4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ)}; }
inline Lane4::Mask operator>=(Lane4 a, Lane4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_GE_OQ)}; }
inline Lane4::Mask operator&(Lane4::Mask a, Lane4::Mask b) { return {_mm256_and_pd(a.v, b.v)}; }
inline Lane4::Mask operator|(Lane4::Mask a, Lane4::Mask b) { return {_mm256_or_pd(a.v, b.v)}; }
inline Lane4 select(Lane4::Mask m, Lane4 a, Lane4 b) { return {_mm256_blendv_pd(b.v, a.v, m.v)}; }
inline int bits(Lane4::Mask m) { return _mm256_movemask_pd(m.v); }
inline bool none(Lane4::Mask m) { return bits(m) == 0; }

}  // namespace tallix
