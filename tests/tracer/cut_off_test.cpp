#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>

#include "math/lanes.h"
#include "tracer/cut_off.h"

namespace tallix {
namespace {

// The squared test must say what the square root says, for every square
// near the limit's and for the odd ones.
TEST(CutOff, SquaresDecideAsTheSquareRootDoes) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> scale(0.5, 2.0);
    for (const double limit : {0.0, 1e-200, 0.1, 0.5, 1.0, 2.0, 3.7, 100.0, 1e-3, 7e149, -1.0, inf, nan}) {
        const CutOff cutOff(limit);
        std::vector<double> squares{0.0, -0.0, inf, nan, 1.0, 1e300, std::numeric_limits<double>::denorm_min()};
        if (std::isfinite(limit * limit)) {
            double x = limit * limit;
            for (int i = 0; i < 8; ++i) x = std::nextafter(x, 0.0);
            for (int i = 0; i < 16; ++i, x = std::nextafter(x, inf)) squares.push_back(x);
        }
        for (int i = 0; i < 200; ++i) squares.push_back(limit * limit * scale(rng));
        for (const double d2 : squares) EXPECT_EQ(cutOff.beyond(d2), std::sqrt(d2) > limit) << limit << " " << d2;
        // In lanes, each lane's answer is the one-value test's.
        for (std::size_t i = 0; i + 1 < squares.size(); ++i) {
            const int lanes = bits(cutOff.beyondLanes(Lane2::of(squares[i], squares[i + 1])));
            EXPECT_EQ(lanes, cutOff.beyond(squares[i]) + 2 * cutOff.beyond(squares[i + 1]))
                << limit << " " << squares[i] << " " << squares[i + 1];
        }
    }
}

}  // namespace
}  // namespace tallix
