#pragma once

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

// Whether the build has four-lane forms (math/lanes_avx.h): AVX on x86,
// chosen at run time, and wasm SIMD in the web page's SIMD module.
#if TALLIX_HAVE_AVX_PATH || defined(__wasm_simd128__)
#define TALLIX_HAVE_FOUR_LANES 1
#else
#define TALLIX_HAVE_FOUR_LANES 0
#endif

namespace tallix {

// Lanes of doubles, the one type that every exact operation of the tracer is
// written over, once: Lane1 (one double), Lane2 (two: SSE2 or wasm SIMD
// where there is, else two doubles) and Lane4 (four: AVX or wasm SIMD,
// math/lanes_avx.h, in the files compiled for it). Each lane makes the same correctly rounded operation as
// Lane1, so every width gives Lane1's bits, NaN payloads included (the left
// operand's). Comparisons are ordered: false where NaN.
//
// Operations: + - * /, squareRoot, the comparisons < > >= giving a Mask,
// & and | of masks, select(mask, a, b), none(mask), bits(mask) (bit k:
// lane k), and lowest(a, b) and highest(a, b): a where a < b (a > b), else
// b, so b where either is NaN.

struct Lane1 {
    double v;
    using Mask = bool;
    static constexpr int kWidth = 1;
    static Lane1 all(double x) { return {x}; }
    static Lane1 load(const double* p) { return {*p}; }
    void store(double* p) const { *p = v; }
};
inline Lane1 operator+(Lane1 a, Lane1 b) { return {a.v + b.v}; }
inline Lane1 operator-(Lane1 a, Lane1 b) { return {a.v - b.v}; }
inline Lane1 operator*(Lane1 a, Lane1 b) { return {a.v * b.v}; }
inline Lane1 operator/(Lane1 a, Lane1 b) { return {a.v / b.v}; }
inline Lane1 squareRoot(Lane1 a) { return {std::sqrt(a.v)}; }
inline bool operator<(Lane1 a, Lane1 b) { return a.v < b.v; }
inline bool operator>(Lane1 a, Lane1 b) { return a.v > b.v; }
inline bool operator>=(Lane1 a, Lane1 b) { return a.v >= b.v; }
inline Lane1 select(bool m, Lane1 a, Lane1 b) { return m ? a : b; }
inline Lane1 lowest(Lane1 a, Lane1 b) { return a.v < b.v ? a : b; }
inline Lane1 highest(Lane1 a, Lane1 b) { return a.v > b.v ? a : b; }
inline bool none(bool m) { return !m; }
inline int bits(bool m) { return m; }

#if defined(__SSE2__)
struct Lane2 {
    __m128d v;
    struct Mask {
        __m128d v;
    };
    static constexpr int kWidth = 2;
    static Lane2 all(double x) { return {_mm_set1_pd(x)}; }
    static Lane2 of(double a, double b) { return {_mm_set_pd(b, a)}; }
    static Lane2 load(const double* p) { return {_mm_loadu_pd(p)}; }
    void store(double* p) const { _mm_storeu_pd(p, v); }
    double first() const { return _mm_cvtsd_f64(v); }
    double second() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
};
inline Lane2 operator+(Lane2 a, Lane2 b) { return {_mm_add_pd(a.v, b.v)}; }
inline Lane2 operator-(Lane2 a, Lane2 b) { return {_mm_sub_pd(a.v, b.v)}; }
inline Lane2 operator*(Lane2 a, Lane2 b) { return {_mm_mul_pd(a.v, b.v)}; }
inline Lane2 operator/(Lane2 a, Lane2 b) { return {_mm_div_pd(a.v, b.v)}; }
inline Lane2 squareRoot(Lane2 a) { return {_mm_sqrt_pd(a.v)}; }
inline Lane2::Mask operator<(Lane2 a, Lane2 b) { return {_mm_cmplt_pd(a.v, b.v)}; }
inline Lane2::Mask operator>(Lane2 a, Lane2 b) { return {_mm_cmpgt_pd(a.v, b.v)}; }
inline Lane2::Mask operator>=(Lane2 a, Lane2 b) { return {_mm_cmpge_pd(a.v, b.v)}; }
inline Lane2::Mask operator&(Lane2::Mask a, Lane2::Mask b) { return {_mm_and_pd(a.v, b.v)}; }
inline Lane2::Mask operator|(Lane2::Mask a, Lane2::Mask b) { return {_mm_or_pd(a.v, b.v)}; }
inline Lane2 select(Lane2::Mask m, Lane2 a, Lane2 b) { return {_mm_or_pd(_mm_and_pd(m.v, a.v), _mm_andnot_pd(m.v, b.v))}; }
inline Lane2 lowest(Lane2 a, Lane2 b) { return {_mm_min_pd(a.v, b.v)}; }
inline Lane2 highest(Lane2 a, Lane2 b) { return {_mm_max_pd(a.v, b.v)}; }
inline int bits(Lane2::Mask m) { return _mm_movemask_pd(m.v); }
inline bool none(Lane2::Mask m) { return bits(m) == 0; }
#elif defined(__wasm_simd128__)
struct Lane2 {
    v128_t v;
    struct Mask {
        v128_t v;
    };
    static constexpr int kWidth = 2;
    static Lane2 all(double x) { return {wasm_f64x2_splat(x)}; }
    static Lane2 of(double a, double b) { return {wasm_f64x2_make(a, b)}; }
    static Lane2 load(const double* p) { return {wasm_v128_load(p)}; }
    void store(double* p) const { wasm_v128_store(p, v); }
    double first() const { return wasm_f64x2_extract_lane(v, 0); }
    double second() const { return wasm_f64x2_extract_lane(v, 1); }
};
inline Lane2 operator+(Lane2 a, Lane2 b) { return {wasm_f64x2_add(a.v, b.v)}; }
inline Lane2 operator-(Lane2 a, Lane2 b) { return {wasm_f64x2_sub(a.v, b.v)}; }
inline Lane2 operator*(Lane2 a, Lane2 b) { return {wasm_f64x2_mul(a.v, b.v)}; }
inline Lane2 operator/(Lane2 a, Lane2 b) { return {wasm_f64x2_div(a.v, b.v)}; }
inline Lane2 squareRoot(Lane2 a) { return {wasm_f64x2_sqrt(a.v)}; }
inline Lane2::Mask operator<(Lane2 a, Lane2 b) { return {wasm_f64x2_lt(a.v, b.v)}; }
inline Lane2::Mask operator>(Lane2 a, Lane2 b) { return {wasm_f64x2_gt(a.v, b.v)}; }
inline Lane2::Mask operator>=(Lane2 a, Lane2 b) { return {wasm_f64x2_ge(a.v, b.v)}; }
inline Lane2::Mask operator&(Lane2::Mask a, Lane2::Mask b) { return {wasm_v128_and(a.v, b.v)}; }
inline Lane2::Mask operator|(Lane2::Mask a, Lane2::Mask b) { return {wasm_v128_or(a.v, b.v)}; }
inline Lane2 select(Lane2::Mask m, Lane2 a, Lane2 b) { return {wasm_v128_bitselect(a.v, b.v, m.v)}; }
// pmin(x, y) is y < x ? y : x.
inline Lane2 lowest(Lane2 a, Lane2 b) { return {wasm_f64x2_pmin(b.v, a.v)}; }
inline Lane2 highest(Lane2 a, Lane2 b) { return {wasm_f64x2_pmax(b.v, a.v)}; }
inline int bits(Lane2::Mask m) { return static_cast<int>(wasm_i64x2_bitmask(m.v)); }
inline bool none(Lane2::Mask m) { return bits(m) == 0; }
#else
struct Lane2 {
    double a, b;
    struct Mask {
        bool a, b;
    };
    static constexpr int kWidth = 2;
    static Lane2 all(double x) { return {x, x}; }
    static Lane2 of(double a, double b) { return {a, b}; }
    static Lane2 load(const double* p) { return {p[0], p[1]}; }
    void store(double* p) const { p[0] = a, p[1] = b; }
    double first() const { return a; }
    double second() const { return b; }
};
inline Lane2 operator+(Lane2 x, Lane2 y) { return {x.a + y.a, x.b + y.b}; }
inline Lane2 operator-(Lane2 x, Lane2 y) { return {x.a - y.a, x.b - y.b}; }
inline Lane2 operator*(Lane2 x, Lane2 y) { return {x.a * y.a, x.b * y.b}; }
inline Lane2 operator/(Lane2 x, Lane2 y) { return {x.a / y.a, x.b / y.b}; }
inline Lane2 squareRoot(Lane2 x) { return {std::sqrt(x.a), std::sqrt(x.b)}; }
inline Lane2::Mask operator<(Lane2 x, Lane2 y) { return {x.a < y.a, x.b < y.b}; }
inline Lane2::Mask operator>(Lane2 x, Lane2 y) { return {x.a > y.a, x.b > y.b}; }
inline Lane2::Mask operator>=(Lane2 x, Lane2 y) { return {x.a >= y.a, x.b >= y.b}; }
inline Lane2::Mask operator&(Lane2::Mask x, Lane2::Mask y) { return {x.a && y.a, x.b && y.b}; }
inline Lane2::Mask operator|(Lane2::Mask x, Lane2::Mask y) { return {x.a || y.a, x.b || y.b}; }
inline Lane2 select(Lane2::Mask m, Lane2 x, Lane2 y) { return {m.a ? x.a : y.a, m.b ? x.b : y.b}; }
inline Lane2 lowest(Lane2 x, Lane2 y) { return {x.a < y.a ? x.a : y.a, x.b < y.b ? x.b : y.b}; }
inline Lane2 highest(Lane2 x, Lane2 y) { return {x.a > y.a ? x.a : y.a, x.b > y.b ? x.b : y.b}; }
inline int bits(Lane2::Mask m) { return m.a | m.b << 1; }
inline bool none(Lane2::Mask m) { return bits(m) == 0; }
#endif

// What this processor has, checked once: the four-lane paths (AVX), and
// fused multiply-add (portable_math_fma.cpp).
bool fourLanesAvailable();
bool fusedMultiplyAddAvailable();

}  // namespace tallix
