// The i686 code's powers: the same bits by either of its ways. (Its frames
// against the reference checksums are the native suite's golden and
// regression tests, built for i686 as tallix_core_tests, tests/win32.cmake.)
#include <gtest/gtest.h>

#include <cmath>

#include "math/portable_math.h"

namespace {

// Where the processor has fused multiply-add the power forms its exact
// product errors with it, elsewhere by splitting; the DLL may meet either.
// In the i686 code both forms, one at a time and in pairs, must give the same
// bits for the frame's powers: every 31st float from 1/16 to 1 to the 300th.
TEST(Powers, powers_both_ways) {
    long differ = 0, checked = 0;
    for (float x = 0.0625f; x <= 1.0f; x = std::nextafter(x + 30 * (std::nextafter(x, 2.0f) - x), 2.0f)) {
        const double a = x, b = -0.5 * x;
        const double single = tallix::portablePow(a, 300.0);
        double pairA = 0.0, pairB = 0.0, splitA = 0.0, splitB = 0.0;
        tallix::portablePows(a, b, 300.0, pairA, pairB);
        tallix::portablePowsBySplitting(a, b, 300.0, splitA, splitB);
        const double singleB = tallix::portablePow(b, 300.0);
        if (!(single == tallix::portablePowBySplitting(a, 300.0) && single == pairA && single == splitA &&
              singleB == pairB && singleB == splitB)) {
            if (differ++ < 5) {
                EXPECT_EQ(tallix::portablePowBySplitting(a, 300.0), single);
            }
        }
        ++checked;
    }
    EXPECT_EQ(differ, 0L);
    EXPECT_TRUE(checked > 1000000L);
}

}  // namespace
