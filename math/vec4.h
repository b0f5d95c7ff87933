#pragma once

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tallix {

// A homogeneous vector: a point has w = 1, a direction w = 0. Every operation
// works on x, y, z only; the kind of the result decides w.
struct Vec4 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 0.0;

    // The default value is the zero direction; points say so.
    constexpr Vec4() = default;
    constexpr Vec4(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}

    static constexpr Vec4 point(double x = 0.0, double y = 0.0, double z = 0.0) { return {x, y, z, 1.0}; }
    static constexpr Vec4 direction(double x = 0.0, double y = 0.0, double z = 0.0) { return {x, y, z, 0.0}; }

    Vec4 cross(const Vec4& b) const {
        return direction(y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x);
    }

    // Divides by the length (not a multiplication by its reciprocal), in place;
    // w stays. A zero vector becomes NaN, unreported.
    void normalize() {
        double sum = 0.0;
        sum += x * x;
        sum += y * y;
        sum += z * z;
        const double length = std::sqrt(sum);
        x /= length;
        y /= length;
        z /= length;
    }
};

// Difference and scaling always give directions, whatever the operands' w.
inline Vec4 operator-(const Vec4& a, const Vec4& b) { return Vec4::direction(a.x - b.x, a.y - b.y, a.z - b.z); }
inline Vec4 operator*(const Vec4& v, double s) { return Vec4::direction(s * v.x, s * v.y, s * v.z); }
inline Vec4 operator+(const Vec4& a, const Vec4& b) { return Vec4::direction(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Vec4 operator-(const Vec4& v) { return Vec4::direction(-v.x, -v.y, -v.z); }

inline double dot(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// p + s·v as a point: the start of a ray moved off a surface.
inline Vec4 offsetPoint(const Vec4& p, double s, const Vec4& v) {
    return Vec4::point(p.x + s * v.x, p.y + s * v.y, p.z + s * v.z);
}

// The lighting and ray code normalise by multiplying with the reciprocal
// length, which rounds differently from normalize()'s division.
inline Vec4 unitByReciprocal(const Vec4& v) {
    const double k = 1.0 / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x * k, v.y * k, v.z * k, v.w};
}

// unitByReciprocal of two vectors at once, the same to the last bit: each
// SIMD lane makes the same correctly rounded operations in the same order.
// The square root and the division wait long for their results, and two
// lanes cost what one does.
inline void unitsByReciprocal(const Vec4& a, const Vec4& b, Vec4& unitA, Vec4& unitB) {
#if defined(__SSE2__)
    const __m128d x = _mm_set_pd(b.x, a.x), y = _mm_set_pd(b.y, a.y), z = _mm_set_pd(b.z, a.z);
    const __m128d sum = _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y)), _mm_mul_pd(z, z));
    const __m128d k = _mm_div_pd(_mm_set1_pd(1.0), _mm_sqrt_pd(sum));
    const __m128d ux = _mm_mul_pd(x, k), uy = _mm_mul_pd(y, k), uz = _mm_mul_pd(z, k);
    unitA = {_mm_cvtsd_f64(ux), _mm_cvtsd_f64(uy), _mm_cvtsd_f64(uz), a.w};
    unitB = {_mm_cvtsd_f64(_mm_unpackhi_pd(ux, ux)), _mm_cvtsd_f64(_mm_unpackhi_pd(uy, uy)),
             _mm_cvtsd_f64(_mm_unpackhi_pd(uz, uz)), b.w};
#else
    unitA = unitByReciprocal(a);
    unitB = unitByReciprocal(b);
#endif
}

}  // namespace tallix
