#pragma once

#include <array>

namespace tallix {

// A colour triple: red, green, blue, nominally 0..1, clamped only where the
// tracer says so. Deliberately no colour class: the lighting code spells out
// every product and sum in the order that decides its rounding.
using Rgb = std::array<double, 3>;

}  // namespace tallix
