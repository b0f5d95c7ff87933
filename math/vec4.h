#pragma once

#include <cmath>

#include "math/lanes.h"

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
// length, which rounds differently from normalize()'s division. Written once
// over the lanes: a vector in each.
template <class L>
inline void unitLanes(L x, L y, L z, L& ux, L& uy, L& uz) {
    const L k = L::all(1.0) / squareRoot(x * x + y * y + z * z);
    ux = x * k, uy = y * k, uz = z * k;
}

// |a - b|², lane by lane, as dot(a - b, a - b) adds it up: the distance
// that the nearest-hit searches compare.
template <class L>
inline L distance2Lanes(L ax, L ay, L az, L bx, L by, L bz) {
    const L x = ax - bx, y = ay - by, z = az - bz;
    return x * x + y * y + z * z;
}

inline Vec4 unitByReciprocal(const Vec4& v) {
    Lane1 x, y, z;
    unitLanes(Lane1{v.x}, Lane1{v.y}, Lane1{v.z}, x, y, z);
    return {x.v, y.v, z.v, v.w};
}

// unitByReciprocal of two vectors at once, side by side: the square root
// and the division wait long for their results, and two lanes cost what one
// does.
inline void unitsByReciprocal(const Vec4& a, const Vec4& b, Vec4& unitA, Vec4& unitB) {
    Lane2 x, y, z;
    unitLanes(Lane2::of(a.x, b.x), Lane2::of(a.y, b.y), Lane2::of(a.z, b.z), x, y, z);
    unitA = {x.first(), y.first(), z.first(), a.w};
    unitB = {x.second(), y.second(), z.second(), b.w};
}

}  // namespace tallix
