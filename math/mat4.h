#pragma once

#include <iosfwd>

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
    Vec4 transformVec(const Vec4& v) const {
        return {e_[0] * v.x + e_[4] * v.y + e_[8] * v.z + e_[12] * v.w,
                e_[1] * v.x + e_[5] * v.y + e_[9] * v.z + e_[13] * v.w,
                e_[2] * v.x + e_[6] * v.y + e_[10] * v.z + e_[14] * v.w,
                e_[3] * v.x + e_[7] * v.y + e_[11] * v.z + e_[15] * v.w};
    }

private:
    double e_[16];
};

// Four lines, one per row, each number followed by a single space.
std::ostream& operator<<(std::ostream& out, const Mat4& m);

}  // namespace tallix
