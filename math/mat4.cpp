#include "math/mat4.h"

#include "math/portable_math.h"

#include <cmath>
#include <ostream>

namespace tallix {

Mat4::Mat4(const double (&elements)[16]) {
    for (int i = 0; i < 16; ++i) e_[i] = elements[i];
}

void Mat4::copyTo(double (&elements)[16]) const {
    for (int i = 0; i < 16; ++i) elements[i] = e_[i];
}

void Mat4::setIdentity() {
    for (double& e : e_) e = 0.0;
    e_[0] = e_[5] = e_[10] = e_[15] = 1.0;
}

Mat4 Mat4::multiply(const Mat4& b) const {
    // Both operands are copies by the time the product is formed, so the
    // result may be stored back into either of them.
    Mat4 r;
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            double sum = e_[row] * b.e_[4 * c];
            for (int k = 1; k < 4; ++k) sum += e_[4 * k + row] * b.e_[4 * c + k];
            r.e_[4 * c + row] = sum;
        }
    }
    return r;
}

// The builders form the full factor and multiply by it, rather than touching
// the affected elements only: the products by 0 and 1 are part of the result's
// rounding (and of the sign of its zeros).
Mat4 Mat4::translate(const Vec4& v) const {
    Mat4 t;
    t.e_[12] = v.x;
    t.e_[13] = v.y;
    t.e_[14] = v.z;
    return multiply(t);
}

Mat4 Mat4::rotateX(double angle) const {
    const double c = portableCos(angle), s = portableSin(angle);
    Mat4 r;
    r.e_[5] = c;
    r.e_[6] = s;
    r.e_[9] = -s;
    r.e_[10] = c;
    return multiply(r);
}

Mat4 Mat4::rotateY(double angle) const {
    const double c = portableCos(angle), s = portableSin(angle);
    Mat4 r;
    r.e_[0] = c;
    r.e_[2] = -s;
    r.e_[8] = s;
    r.e_[10] = c;
    return multiply(r);
}

Mat4 Mat4::rotateZ(double angle) const {
    const double c = portableCos(angle), s = portableSin(angle);
    Mat4 r;
    r.e_[0] = c;
    r.e_[1] = s;
    r.e_[4] = -s;
    r.e_[5] = c;
    return multiply(r);
}

Mat4 Mat4::rigidInverse() const {
    Mat4 n;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) n.e_[4 * col + row] = e_[4 * row + col];
    n.e_[3] = n.e_[7] = n.e_[11] = 0.0;
    n.e_[15] = 1.0;
    // -Qᵀ·t
    for (int row = 0; row < 3; ++row)
        n.e_[12 + row] = -(e_[12] * e_[4 * row] + e_[13] * e_[4 * row + 1] + e_[14] * e_[4 * row + 2]);
    return n;
}

std::ostream& operator<<(std::ostream& out, const Mat4& m) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) out << m[4 * c + r] << " ";
        out << std::endl;
    }
    return out;
}

}  // namespace tallix
