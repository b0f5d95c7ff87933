#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace tallix {

// The cut of n spheres, in scene order, into runs of one to four that keeps
// the expected work smallest, by dynamic programming: every run costs a
// quarter of a test of its bound, and a run of several a test of its members
// as often as rays come near it, taken as its bound's cross-section against
// the whole's. radiusOf(from, to) is the radius of the bound of spheres
// [from, to). The runs come as [from, to) pairs, in order.
template <class RadiusOf>
std::vector<std::pair<int, int>> cheapestRuns(int n, RadiusOf radiusOf) {
    const double whole = radiusOf(0, n);
    auto cost = [&](int from, int to) {
        if (to - from == 1) return 0.25;
        const double r = radiusOf(from, to);
        const double share = std::isfinite(whole) && whole > 0.0 ? (r / whole) * (r / whole) : 1.0;
        return 0.25 + std::min(1.0, std::isfinite(share) ? share : 1.0);
    };
    std::vector<double> best(n + 1, std::numeric_limits<double>::infinity());
    std::vector<int> cut(n + 1, 0);
    best[0] = 0.0;
    for (int to = 1; to <= n; ++to)
        for (int length = 1; length <= 4 && length <= to; ++length) {
            const double c = best[to - length] + cost(to - length, to);
            if (c < best[to]) best[to] = c, cut[to] = to - length;
        }
    std::vector<std::pair<int, int>> runs;
    for (int to = n; to > 0; to = cut[to]) runs.emplace_back(cut[to], to);
    std::reverse(runs.begin(), runs.end());
    return runs;
}

}  // namespace tallix
