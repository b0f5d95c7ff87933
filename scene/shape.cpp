/*
 * Accumulates a shape's placement: after resetTransform, transform(A) then transform(B) give B·A,
 * the inverse recomputed each time.
 */
#include "scene/shape.h"

namespace tallix {

Shape::Shape(const MaterialProps& props) : material_(props) {}

Shape::~Shape() = default;

void Shape::transform(const Mat4& m) {
    matrix_ = m.multiply(matrix_);
    inverse_ = matrix_.rigidInverse();
}

void Shape::resetTransform() {
    matrix_.setIdentity();
    inverse_ = matrix_.rigidInverse();
}

}  // namespace tallix
