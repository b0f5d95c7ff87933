#pragma once

#include <iosfwd>

#include "math/lanes.h"
#include "math/vec4.h"

namespace tallix {

// 4x4 matrix of doubles stored column by column: row r, column c at 4c + r.
// Vectors are columns (M·v). Every builder multiplies on the right, so the
// operation called last acts first on the vectors.
class Mat4 {
public:
    Mat4() { setIdentity(); }
    explicit Mat4(const double (&elements)[16]);

    void copyTo(double (&elements)[16]) const;
    double operator[](int index) const { return e_[index]; }

    void setIdentity();
    Mat4 multiply(const Mat4& b) const;
    Mat4 translate(const Vec4& v) const;
    Mat4 rotateX(double angle) const;
    Mat4 rotateY(double angle) const;
    Mat4 rotateZ(double angle) const;
    // Exact only for rigid motions; the bottom row is never read.
    Mat4 rigidInverse() const;
    // w takes part like the other components; there is no division by w.
    Vec4 transformVec(const Vec4& v) const;

private:
    double e_[16];
};

// Row r of M·v, with the row's elements (e[r], e[4+r], e[8+r], e[12+r]) in
// lanes, as transformVec adds it up: written once over the lanes.
template <class L>
inline L transformRow(L e0, L e1, L e2, L e3, L x, L y, L z, L w) {
    return e0 * x + e1 * y + e2 * z + e3 * w;
}

inline Vec4 Mat4::transformVec(const Vec4& v) const {
    const Lane1 x{v.x}, y{v.y}, z{v.z}, w{v.w};
    auto row = [&](int r) { return transformRow(Lane1{e_[r]}, Lane1{e_[4 + r]}, Lane1{e_[8 + r]}, Lane1{e_[12 + r]}, x, y, z, w).v; };
    return {row(0), row(1), row(2), row(3)};
}

// Four lines, one per row, each number followed by a single space.
std::ostream& operator<<(std::ostream& out, const Mat4& m);

}  // namespace tallix
