#pragma once

// Lane4, for the four-lane sources (the *_avx.cpp files): AVX where their
// CMake target gives them -mavx on x86, two wasm SIMD f64x2 vectors in the
// web page's SIMD module. Included elsewhere it would not compile. Their
// callers check fourLanesAvailable() first.
#if defined(__AVX__)
#include <immintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#else
#error "math/lanes_avx.h is for the sources compiled with AVX or wasm SIMD"
#endif

#include "math/lanes.h"

namespace tallix {

#if defined(__AVX__)
struct Lane4 {
    __m256d v;
    struct Mask {
        __m256d v;  // zero: no lane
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
// The sign bit flipped, as the scalar negation (-0 from 0, NaN kept).
inline Lane4 operator-(Lane4 a) { return {_mm256_xor_pd(a.v, _mm256_set1_pd(-0.0))}; }
inline Lane4::Mask operator<(Lane4 a, Lane4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)}; }
inline Lane4::Mask operator>(Lane4 a, Lane4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ)}; }
inline Lane4::Mask operator>=(Lane4 a, Lane4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_GE_OQ)}; }
inline Lane4::Mask operator&(Lane4::Mask a, Lane4::Mask b) { return {_mm256_and_pd(a.v, b.v)}; }
inline Lane4::Mask operator|(Lane4::Mask a, Lane4::Mask b) { return {_mm256_or_pd(a.v, b.v)}; }
inline Lane4::Mask operator~(Lane4::Mask a) {
    return {_mm256_xor_pd(a.v, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)))};
}
// Masks are whole lanes of ones or zeros, so the bitwise form selects
// exactly; GCC 12 turns blendv on a comparison into a branch per lane
// where AVX has no 256-bit integer compare.
inline Lane4 select(Lane4::Mask m, Lane4 a, Lane4 b) {
    return {_mm256_or_pd(_mm256_and_pd(m.v, a.v), _mm256_andnot_pd(m.v, b.v))};
}
inline Lane4 lowest(Lane4 a, Lane4 b) { return {_mm256_min_pd(a.v, b.v)}; }
inline Lane4 highest(Lane4 a, Lane4 b) { return {_mm256_max_pd(a.v, b.v)}; }
inline int bits(Lane4::Mask m) { return _mm256_movemask_pd(m.v); }
// Each lane rounded to float and back, as static_cast<double>(static_cast<float>(x)).
inline Lane4 roundedToFloat(Lane4 a) { return {_mm256_cvtps_pd(_mm256_cvtpd_ps(a.v))}; }
// Four rows of four doubles (row k: lane k of a, b, c, d) and back: moves
// between vectors a lane each and the lanes' components. No arithmetic.
inline void loadRows(const double* row0, const double* row1, const double* row2, const double* row3, Lane4& a,
                     Lane4& b, Lane4& c, Lane4& d) {
    const __m256d r0 = _mm256_loadu_pd(row0), r1 = _mm256_loadu_pd(row1), r2 = _mm256_loadu_pd(row2),
                  r3 = _mm256_loadu_pd(row3);
    const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);  // a0 a1 c0 c1, b0 b1 d0 d1
    const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);  // a2 a3 c2 c3, b2 b3 d2 d3
    a.v = _mm256_permute2f128_pd(t0, t2, 0x20), b.v = _mm256_permute2f128_pd(t1, t3, 0x20);
    c.v = _mm256_permute2f128_pd(t0, t2, 0x31), d.v = _mm256_permute2f128_pd(t1, t3, 0x31);
}
inline void storeRows(Lane4 a, Lane4 b, Lane4 c, Lane4 d, double* row0, double* row1, double* row2, double* row3) {
    const __m256d t0 = _mm256_unpacklo_pd(a.v, b.v), t1 = _mm256_unpackhi_pd(a.v, b.v);  // a0 b0 a2 b2, a1 b1 a3 b3
    const __m256d t2 = _mm256_unpacklo_pd(c.v, d.v), t3 = _mm256_unpackhi_pd(c.v, d.v);  // c0 d0 c2 d2, c1 d1 c3 d3
    _mm256_storeu_pd(row0, _mm256_permute2f128_pd(t0, t2, 0x20));
    _mm256_storeu_pd(row1, _mm256_permute2f128_pd(t1, t3, 0x20));
    _mm256_storeu_pd(row2, _mm256_permute2f128_pd(t0, t2, 0x31));
    _mm256_storeu_pd(row3, _mm256_permute2f128_pd(t1, t3, 0x31));
}
#else
// Lanes 0 and 1 in lo, 2 and 3 in hi; each f64x2 operation is the scalar
// one, correctly rounded, in each lane.
struct Lane4 {
    v128_t lo, hi;
    struct Mask {
        v128_t lo, hi;  // zero: no lane
    };
    static constexpr int kWidth = 4;
    static Lane4 all(double x) { return {wasm_f64x2_splat(x), wasm_f64x2_splat(x)}; }
    static Lane4 of(double a, double b, double c, double d) { return {wasm_f64x2_make(a, b), wasm_f64x2_make(c, d)}; }
    static Lane4 load(const double* p) { return {wasm_v128_load(p), wasm_v128_load(p + 2)}; }
    void store(double* p) const { wasm_v128_store(p, lo), wasm_v128_store(p + 2, hi); }
};
inline Lane4 operator+(Lane4 a, Lane4 b) { return {wasm_f64x2_add(a.lo, b.lo), wasm_f64x2_add(a.hi, b.hi)}; }
inline Lane4 operator-(Lane4 a, Lane4 b) { return {wasm_f64x2_sub(a.lo, b.lo), wasm_f64x2_sub(a.hi, b.hi)}; }
inline Lane4 operator*(Lane4 a, Lane4 b) { return {wasm_f64x2_mul(a.lo, b.lo), wasm_f64x2_mul(a.hi, b.hi)}; }
inline Lane4 operator/(Lane4 a, Lane4 b) { return {wasm_f64x2_div(a.lo, b.lo), wasm_f64x2_div(a.hi, b.hi)}; }
inline Lane4 squareRoot(Lane4 a) { return {wasm_f64x2_sqrt(a.lo), wasm_f64x2_sqrt(a.hi)}; }
inline Lane4 operator-(Lane4 a) { return {wasm_f64x2_neg(a.lo), wasm_f64x2_neg(a.hi)}; }
inline Lane4::Mask operator<(Lane4 a, Lane4 b) { return {wasm_f64x2_lt(a.lo, b.lo), wasm_f64x2_lt(a.hi, b.hi)}; }
inline Lane4::Mask operator>(Lane4 a, Lane4 b) { return {wasm_f64x2_gt(a.lo, b.lo), wasm_f64x2_gt(a.hi, b.hi)}; }
inline Lane4::Mask operator>=(Lane4 a, Lane4 b) { return {wasm_f64x2_ge(a.lo, b.lo), wasm_f64x2_ge(a.hi, b.hi)}; }
inline Lane4::Mask operator&(Lane4::Mask a, Lane4::Mask b) { return {wasm_v128_and(a.lo, b.lo), wasm_v128_and(a.hi, b.hi)}; }
inline Lane4::Mask operator|(Lane4::Mask a, Lane4::Mask b) { return {wasm_v128_or(a.lo, b.lo), wasm_v128_or(a.hi, b.hi)}; }
inline Lane4::Mask operator~(Lane4::Mask a) { return {wasm_v128_not(a.lo), wasm_v128_not(a.hi)}; }
inline Lane4 select(Lane4::Mask m, Lane4 a, Lane4 b) {
    return {wasm_v128_bitselect(a.lo, b.lo, m.lo), wasm_v128_bitselect(a.hi, b.hi, m.hi)};
}
// pmin(x, y) is y < x ? y : x.
inline Lane4 lowest(Lane4 a, Lane4 b) { return {wasm_f64x2_pmin(b.lo, a.lo), wasm_f64x2_pmin(b.hi, a.hi)}; }
inline Lane4 highest(Lane4 a, Lane4 b) { return {wasm_f64x2_pmax(b.lo, a.lo), wasm_f64x2_pmax(b.hi, a.hi)}; }
// The lanes' high words side by side, then one bitmask: a shuffle where two
// bitmasks would need a shift and an or as well.
inline int bits(Lane4::Mask m) {
    return static_cast<int>(wasm_i32x4_bitmask(wasm_i32x4_shuffle(m.lo, m.hi, 1, 3, 5, 7)));
}
inline Lane4 roundedToFloat(Lane4 a) {
    return {wasm_f64x2_promote_low_f32x4(wasm_f32x4_demote_f64x2_zero(a.lo)),
            wasm_f64x2_promote_low_f32x4(wasm_f32x4_demote_f64x2_zero(a.hi))};
}
inline void loadRows(const double* row0, const double* row1, const double* row2, const double* row3, Lane4& a,
                     Lane4& b, Lane4& c, Lane4& d) {
    const double* rows[4] = {row0, row1, row2, row3};
    v128_t lo[4], hi[4];  // row k: (a_k, b_k), (c_k, d_k)
    for (int k = 0; k < 4; ++k) lo[k] = wasm_v128_load(rows[k]), hi[k] = wasm_v128_load(rows[k] + 2);
    a = {wasm_i64x2_shuffle(lo[0], lo[1], 0, 2), wasm_i64x2_shuffle(lo[2], lo[3], 0, 2)};
    b = {wasm_i64x2_shuffle(lo[0], lo[1], 1, 3), wasm_i64x2_shuffle(lo[2], lo[3], 1, 3)};
    c = {wasm_i64x2_shuffle(hi[0], hi[1], 0, 2), wasm_i64x2_shuffle(hi[2], hi[3], 0, 2)};
    d = {wasm_i64x2_shuffle(hi[0], hi[1], 1, 3), wasm_i64x2_shuffle(hi[2], hi[3], 1, 3)};
}
inline void storeRows(Lane4 a, Lane4 b, Lane4 c, Lane4 d, double* row0, double* row1, double* row2, double* row3) {
    wasm_v128_store(row0, wasm_i64x2_shuffle(a.lo, b.lo, 0, 2)), wasm_v128_store(row0 + 2, wasm_i64x2_shuffle(c.lo, d.lo, 0, 2));
    wasm_v128_store(row1, wasm_i64x2_shuffle(a.lo, b.lo, 1, 3)), wasm_v128_store(row1 + 2, wasm_i64x2_shuffle(c.lo, d.lo, 1, 3));
    wasm_v128_store(row2, wasm_i64x2_shuffle(a.hi, b.hi, 0, 2)), wasm_v128_store(row2 + 2, wasm_i64x2_shuffle(c.hi, d.hi, 0, 2));
    wasm_v128_store(row3, wasm_i64x2_shuffle(a.hi, b.hi, 1, 3)), wasm_v128_store(row3 + 2, wasm_i64x2_shuffle(c.hi, d.hi, 1, 3));
}
#endif
inline bool none(Lane4::Mask m) { return bits(m) == 0; }

}  // namespace tallix
