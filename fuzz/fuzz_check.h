#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scene/rgb.h"

namespace tallix::fuzz {

// A property that failed: say which and abort, so that libFuzzer keeps the
// input as a crash.
[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: fuzz property failed: %s\n", file, line, what);
    std::abort();
}

// Bit for bit, so -0.0 differs from 0.0; but any NaN equals any other: the
// compiler may swap the operands of a sum or product, which keeps every
// number but can change which NaN comes out, and the picture shows every
// NaN alike.
inline bool sameBits(const Rgb& a, const Rgb& b) {
    for (int i = 0; i < 3; ++i) {
        if (std::isnan(a[i]) && std::isnan(b[i])) continue;
        if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) return false;
    }
    return true;
}

}  // namespace tallix::fuzz

#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::tallix::fuzz::fail(#condition, __FILE__, __LINE__))
