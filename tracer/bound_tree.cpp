#include "tracer/bound_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define TALLIX_HAVE_AVX_PATH 1
#endif

namespace tallix {

namespace {

// A group's radius is widened by this much (relative) beyond its members, so
// that passing the group by its margin passes each member by a margin too.
constexpr double kGroupSlack = 1e-6;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The bounding sphere of members [begin, end): about the middle of their
// centres' box, reaching past the farthest member surface; +inf when a
// member has no finite bound.
double groupSphere(const std::vector<int>& spheres, int begin, int end, const std::vector<Vec4>& centres,
                   const std::vector<double>& radii, double& cx, double& cy, double& cz) {
    double lo[3] = {kInfinity, kInfinity, kInfinity}, hi[3] = {-kInfinity, -kInfinity, -kInfinity};
    for (int k = begin; k < end; ++k) {
        const Vec4& c = centres[spheres[k]];
        const double xyz[3] = {c.x, c.y, c.z};
        for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], xyz[a]), hi[a] = std::max(hi[a], xyz[a]);
    }
    cx = 0.5 * (lo[0] + hi[0]), cy = 0.5 * (lo[1] + hi[1]), cz = 0.5 * (lo[2] + hi[2]);
    double radius = 0.0;
    for (int k = begin; k < end; ++k) {
        const Vec4& c = centres[spheres[k]];
        const double r = radii[spheres[k]];
        const double r2 = r * r;
        const bool bounded = r > 0.0 && std::isfinite(r2) && std::isfinite(dot(c, c));
        if (!bounded) return kInfinity;
        const double d = std::sqrt((c.x - cx) * (c.x - cx) + (c.y - cy) * (c.y - cy) + (c.z - cz) * (c.z - cz));
        radius = std::max(radius, d + r);
    }
    return std::isfinite(radius) && std::isfinite(cx * cx + cy * cy + cz * cz) ? radius : kInfinity;
}

double groupRadius(const std::vector<int>& spheres, int begin, int end, const std::vector<Vec4>& centres,
                   const std::vector<double>& radii) {
    double cx, cy, cz;
    return groupSphere(spheres, begin, end, centres, radii, cx, cy, cz);
}

}  // namespace

struct BoundTree::Bound {
    std::int32_t ref;
    double cx, cy, cz, r2, margin, behindExtra;
};

BoundTree::Bound BoundTree::sphereBound(const Vec4& c, double r) {
    const double r2 = r * r;
    const double c2 = dot(c, c);
    const bool bounded = r > 0.0 && std::isfinite(r2) && std::isfinite(c2);
    return {kNoChild, c.x, c.y, c.z, bounded ? r2 : kInfinity, bounded ? kMarginScale * (1.0 + r2 + c2) : 0.0, 0.0};
}

bool BoundTree::fourLanesAvailable() {
#if TALLIX_HAVE_AVX_PATH
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

BoundTree::BoundTree(const std::vector<Vec4>& centres, const std::vector<double>& radii, Walk walk) {
    const int n = static_cast<int>(centres.size());
    useRuns_ = walk != Walk::tree && fourLanesAvailable();
    std::vector<int> spheres;
    for (int begin = 0; begin < n; begin += kChunkSize) {
        const int end = std::min(n, begin + kChunkSize);
        chunkSizes_.push_back(end - begin);
        // The flat copy of the chunk, padded with spheres that nothing reaches.
        for (int i = begin; i < begin + kChunkSize && (i < end || (i - begin) % 4 != 0); ++i) {
            const bool real = i < end;
            const Bound b = real ? sphereBound(centres[i], radii[i]) : Bound{kNoChild, 0, 0, 0, -kInfinity, 0, 0};
            flat_.cx.push_back(b.cx), flat_.cy.push_back(b.cy), flat_.cz.push_back(b.cz);
            flat_.r2.push_back(b.r2), flat_.margin.push_back(b.margin);
        }
        // The tree or the runs, whichever is walked.
        if (useRuns_) {
            cutIntoRuns(begin, end, centres, radii);
            continue;
        }
        spheres.clear();
        for (int i = begin; i < end; ++i) spheres.push_back(i);
        Bound root = build(spheres, 0, end - begin, centres, radii);
        if (root.ref < 0) {
            // A lone sphere still needs a node to be tested from.
            Node node{};
            node.cx[0] = root.cx, node.cy[0] = root.cy, node.cz[0] = root.cz;
            node.r2[0] = root.r2, node.margin[0] = root.margin, node.behindExtra[0] = root.behindExtra;
            node.child[0] = root.ref;
            node.child[1] = kNoChild;
            nodes_.push_back(node);
            root.ref = static_cast<std::int32_t>(nodes_.size() - 1);
        }
        roots_.push_back(root.ref);
    }
}

BoundTree::Bound BoundTree::build(std::vector<int>& spheres, int begin, int end, const std::vector<Vec4>& centres,
                                  const std::vector<double>& radii) {
    if (end - begin == 1) {
        const int i = spheres[begin];
        Bound b = sphereBound(centres[i], radii[i]);
        b.ref = -1 - (i % kChunkSize);
        return b;
    }

    // Split where the two groups' bounding spheres are smallest: the chance
    // that a ray passes near a group goes with its cross-section, so the
    // split minimises radius² x members over the two sides, trying every
    // cut of the members sorted along each axis. Non-finite coordinates sort
    // last, so the order stays strict.
    auto key = [&](int i, int axis) {
        const Vec4& c = centres[i];
        const double v = axis == 0 ? c.x : axis == 1 ? c.y : c.z;
        return std::isfinite(v) ? v : kInfinity;
    };
    double bestCost = kInfinity;
    int bestAxis = 0, bestCut = begin + (end - begin) / 2;
    for (int axis = 0; axis < 3; ++axis) {
        std::sort(spheres.begin() + begin, spheres.begin() + end, [&](int a, int b) {
            return key(a, axis) < key(b, axis) || (key(a, axis) == key(b, axis) && a < b);
        });
        for (int cut = begin + 1; cut < end; ++cut) {
            const double left = groupRadius(spheres, begin, cut, centres, radii);
            const double right = groupRadius(spheres, cut, end, centres, radii);
            const double cost = left * left * (cut - begin) + right * right * (end - cut);
            if (cost < bestCost) bestCost = cost, bestAxis = axis, bestCut = cut;
        }
    }
    std::sort(spheres.begin() + begin, spheres.begin() + end, [&](int a, int b) {
        return key(a, bestAxis) < key(b, bestAxis) || (key(a, bestAxis) == key(b, bestAxis) && a < b);
    });
    const int middle = bestCut;

    const Bound children[2] = {build(spheres, begin, middle, centres, radii), build(spheres, middle, end, centres, radii)};
    Node node{};
    for (int s = 0; s < 2; ++s) {
        const Bound& b = children[s];
        node.cx[s] = b.cx, node.cy[s] = b.cy, node.cz[s] = b.cz;
        node.r2[s] = b.r2, node.margin[s] = b.margin, node.behindExtra[s] = b.behindExtra;
        node.child[s] = b.ref;
    }
    nodes_.push_back(node);
    const std::int32_t ref = static_cast<std::int32_t>(nodes_.size() - 1);

    Bound bound = groupBound(spheres, begin, end, centres, radii);
    bound.ref = ref;
    return bound;
}

BoundTree::Bound BoundTree::groupBound(const std::vector<int>& spheres, int begin, int end,
                                       const std::vector<Vec4>& centres, const std::vector<double>& radii) {
    double cx, cy, cz;
    const double radius = groupSphere(spheres, begin, end, centres, radii, cx, cy, cz);
    const double centre2 = cx * cx + cy * cy + cz * cz;
    if (!(std::isfinite(radius) && std::isfinite(centre2))) return {kNoChild, cx, cy, cz, kInfinity, 0.0, 0.0};
    const double widened = radius + kGroupSlack * (1.0 + radius + std::sqrt(centre2));
    const double w2 = widened * widened;
    return {kNoChild, cx, cy, cz, w2, kMarginScale * (1.0 + w2 + centre2), w2};
}

void BoundTree::cutIntoRuns(int begin, int end, const std::vector<Vec4>& centres, const std::vector<double>& radii) {
    // The cut that keeps the expected work smallest, by dynamic programming
    // over the scene order: every run costs a quarter of a test at the top,
    // and a run of several a test of its members as often as rays pass its
    // bound, taken as its cross-section against the whole chunk's.
    const int n = end - begin;
    std::vector<int> all(n);
    for (int k = 0; k < n; ++k) all[k] = begin + k;
    const double whole = groupRadius(all, 0, n, centres, radii);
    auto cost = [&](int from, int to) {
        if (to - from == 1) return 0.25;
        const double r = groupRadius(all, from, to, centres, radii);
        const double share = std::isfinite(whole) && whole > 0.0 ? (r / whole) * (r / whole) : 1.0;
        return 0.25 + std::min(1.0, std::isfinite(share) ? share : 1.0);
    };
    std::vector<double> best(n + 1, kInfinity);
    std::vector<int> cut(n + 1, 0);
    best[0] = 0.0;
    for (int to = 1; to <= n; ++to)
        for (int length = 1; length <= 4 && length <= to; ++length) {
            const double c = best[to - length] + cost(to - length, to);
            if (c < best[to]) best[to] = c, cut[to] = to - length;
        }
    std::vector<std::pair<int, int>> cuts;
    for (int to = n; to > 0; to = cut[to]) cuts.emplace_back(cut[to], to);
    std::reverse(cuts.begin(), cuts.end());

    runs_.chunkStart.push_back(static_cast<int>(runs_.first.size()));
    runs_.chunkRuns.push_back(static_cast<int>(cuts.size()));
    auto addRun = [&](const Bound& b, int first, int count) {
        runs_.cx.push_back(b.cx), runs_.cy.push_back(b.cy), runs_.cz.push_back(b.cz);
        runs_.r2.push_back(b.r2), runs_.margin.push_back(b.margin), runs_.behindExtra.push_back(b.behindExtra);
        runs_.first.push_back(first), runs_.count.push_back(count);
    };
    for (const auto& [from, to] : cuts) {
        addRun(to - from == 1 ? sphereBound(centres[begin + from], radii[begin + from])
                              : groupBound(all, from, to, centres, radii),
               from, to - from);
        for (int slot = 0; slot < 4; ++slot) {
            const bool real = from + slot < to;
            const Bound m = real ? sphereBound(centres[begin + from + slot], radii[begin + from + slot])
                                 : Bound{kNoChild, 0, 0, 0, -kInfinity, 0, 0};
            runs_.mx.push_back(m.cx), runs_.my.push_back(m.cy), runs_.mz.push_back(m.cz);
            runs_.mr2.push_back(m.r2), runs_.mmargin.push_back(m.margin);
        }
    }
    // Padding runs that every ray passes by.
    while ((runs_.first.size() - runs_.chunkStart.back()) % 4 != 0) {
        addRun(Bound{kNoChild, 0, 0, 0, -kInfinity, 0, 0}, 0, 0);
        for (int slot = 0; slot < 4; ++slot) {
            runs_.mx.push_back(0), runs_.my.push_back(0), runs_.mz.push_back(0);
            runs_.mr2.push_back(-kInfinity), runs_.mmargin.push_back(0);
        }
    }
}

#if TALLIX_HAVE_AVX_PATH
namespace {

struct Lanes4 {
    __m256d ox, oy, oz, dx, dy, dz, d2, rayMargin, scale;
};

// Bit k: lane k is ruled out, by the test of BoundTree::ruledOut, for the
// rays and spheres (or groups) in the lanes.
__attribute__((target("avx"))) inline int ruledOutLanes(const Lanes4& q, __m256d cx, __m256d cy, __m256d cz,
                                                        __m256d r2, __m256d ownMargin, __m256d behindExtra) {
    const __m256d lx = _mm256_sub_pd(cx, q.ox);
    const __m256d ly = _mm256_sub_pd(cy, q.oy);
    const __m256d lz = _mm256_sub_pd(cz, q.oz);
    const __m256d l2 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(lx, lx), _mm256_mul_pd(ly, ly)), _mm256_mul_pd(lz, lz));
    const __m256d tca =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(lx, q.dx), _mm256_mul_pd(ly, q.dy)), _mm256_mul_pd(lz, q.dz));
    const __m256d margin = _mm256_add_pd(_mm256_add_pd(ownMargin, q.rayMargin), _mm256_mul_pd(q.scale, l2));
    const __m256d reach = _mm256_add_pd(r2, margin);
    const __m256d tca2 = _mm256_mul_pd(tca, tca);
    // Ordered, non-signalling comparisons: false on NaN, as in the tree.
    const __m256d passesBy =
        _mm256_cmp_pd(_mm256_sub_pd(_mm256_mul_pd(l2, q.d2), tca2), _mm256_mul_pd(reach, q.d2), _CMP_GT_OQ);
    const __m256d behind = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(l2, reach, _CMP_GT_OQ), _mm256_cmp_pd(tca, _mm256_setzero_pd(), _CMP_LT_OQ)),
        _mm256_cmp_pd(tca2, _mm256_mul_pd(_mm256_add_pd(behindExtra, margin), q.d2), _CMP_GT_OQ));
    return _mm256_movemask_pd(_mm256_or_pd(passesBy, behind));
}

// One ray against four spheres or groups.
__attribute__((target("avx"))) inline int ruledOutFour(const Lanes4& q, const double* cx, const double* cy,
                                                       const double* cz, const double* r2, const double* ownMargin,
                                                       __m256d behindExtra) {
    return ruledOutLanes(q, _mm256_loadu_pd(cx), _mm256_loadu_pd(cy), _mm256_loadu_pd(cz), _mm256_loadu_pd(r2),
                         _mm256_loadu_pd(ownMargin), behindExtra);
}

// Four rays against one sphere or group.
__attribute__((target("avx"))) inline int ruledOutForRays(const Lanes4& q, double cx, double cy, double cz, double r2,
                                                          double ownMargin, double behindExtra) {
    return ruledOutLanes(q, _mm256_set1_pd(cx), _mm256_set1_pd(cy), _mm256_set1_pd(cz), _mm256_set1_pd(r2),
                         _mm256_set1_pd(ownMargin), _mm256_set1_pd(behindExtra));
}

}  // namespace

__attribute__((target("avx"))) std::uint64_t BoundTree::runCandidates(const Query& query, int chunk) const {
    const Lanes4 q{_mm256_set1_pd(query.origin.x),   _mm256_set1_pd(query.origin.y), _mm256_set1_pd(query.origin.z),
                   _mm256_set1_pd(query.direction.x), _mm256_set1_pd(query.direction.y),
                   _mm256_set1_pd(query.direction.z), _mm256_set1_pd(query.d2),     _mm256_set1_pd(query.margin),
                   _mm256_set1_pd(kMarginScale)};
    const int start = runs_.chunkStart[chunk], count = runs_.chunkRuns[chunk];
    std::uint64_t found = 0;
    for (int g = start; g < start + count; g += 4) {
        unsigned passing = ~ruledOutFour(q, &runs_.cx[g], &runs_.cy[g], &runs_.cz[g], &runs_.r2[g], &runs_.margin[g],
                                         _mm256_loadu_pd(&runs_.behindExtra[g])) & 15u;
        while (passing != 0) {
            const int run = g + __builtin_ctz(passing);
            passing &= passing - 1;
            const int members = runs_.count[run];
            if (members == 1) {
                found |= std::uint64_t{1} << runs_.first[run];
                continue;
            }
            const std::size_t m = static_cast<std::size_t>(run) * 4;
            const unsigned kept = ~ruledOutFour(q, &runs_.mx[m], &runs_.my[m], &runs_.mz[m], &runs_.mr2[m],
                                                &runs_.mmargin[m], _mm256_setzero_pd()) &
                                  ((1u << members) - 1);
            found |= static_cast<std::uint64_t>(kept) << runs_.first[run];
        }
    }
    return found;
}

__attribute__((target("avx"))) void BoundTree::runCandidatesOfFour(const Query* queries, int count,
                                                                   std::uint64_t* found) const {
    // Lanes past the count repeat the first ray; their findings are dropped.
    const Query& q0 = queries[0];
    const Query& q1 = queries[count > 1 ? 1 : 0];
    const Query& q2 = queries[count > 2 ? 2 : 0];
    const Query& q3 = queries[count > 3 ? 3 : 0];
    const Lanes4 q{_mm256_set_pd(q3.origin.x, q2.origin.x, q1.origin.x, q0.origin.x),
                   _mm256_set_pd(q3.origin.y, q2.origin.y, q1.origin.y, q0.origin.y),
                   _mm256_set_pd(q3.origin.z, q2.origin.z, q1.origin.z, q0.origin.z),
                   _mm256_set_pd(q3.direction.x, q2.direction.x, q1.direction.x, q0.direction.x),
                   _mm256_set_pd(q3.direction.y, q2.direction.y, q1.direction.y, q0.direction.y),
                   _mm256_set_pd(q3.direction.z, q2.direction.z, q1.direction.z, q0.direction.z),
                   _mm256_set_pd(q3.d2, q2.d2, q1.d2, q0.d2),
                   _mm256_set_pd(q3.margin, q2.margin, q1.margin, q0.margin),
                   _mm256_set1_pd(kMarginScale)};
    const unsigned lanes = (1u << count) - 1;
    std::uint64_t out[4] = {0, 0, 0, 0};
    const int start = runs_.chunkStart[0], end = start + runs_.chunkRuns[0];
    for (int run = start; run < end; ++run) {
        const unsigned passing = ~static_cast<unsigned>(ruledOutForRays(q, runs_.cx[run], runs_.cy[run], runs_.cz[run],
                                                                        runs_.r2[run], runs_.margin[run],
                                                                        runs_.behindExtra[run])) &
                                 lanes;
        if (passing == 0) continue;
        const int members = runs_.count[run];
        if (members == 1) {
            const std::uint64_t bit = std::uint64_t{1} << runs_.first[run];
            for (unsigned p = passing; p != 0; p &= p - 1) out[__builtin_ctz(p)] |= bit;
            continue;
        }
        const std::size_t m = static_cast<std::size_t>(run) * 4;
        for (int k = 0; k < members; ++k) {
            unsigned kept = ~static_cast<unsigned>(ruledOutForRays(q, runs_.mx[m + k], runs_.my[m + k],
                                                                   runs_.mz[m + k], runs_.mr2[m + k],
                                                                   runs_.mmargin[m + k], 0.0)) &
                            passing;
            const std::uint64_t bit = std::uint64_t{1} << (runs_.first[run] + k);
            for (; kept != 0; kept &= kept - 1) out[__builtin_ctz(kept)] |= bit;
        }
    }
    for (int l = 0; l < count; ++l) found[l] = out[l];
}
#else
std::uint64_t BoundTree::runCandidates(const Query&, int) const { return 0; }
void BoundTree::runCandidatesOfFour(const Query* queries, int count, std::uint64_t* found) const {
    for (int l = 0; l < count; ++l) found[l] = candidates(queries[l], 0);
}
#endif

std::uint64_t BoundTree::candidates(const Query& q, int chunk) const {
    if (useRuns_) return runCandidates(q, chunk);
    std::uint64_t found = 0;
    std::int32_t stack[2 * kChunkSize];
    int top = 0;
    stack[top++] = roots_[chunk];
#if defined(__SSE2__)
    const __m128d ox = _mm_set1_pd(q.origin.x), oy = _mm_set1_pd(q.origin.y), oz = _mm_set1_pd(q.origin.z);
    const __m128d dx = _mm_set1_pd(q.direction.x), dy = _mm_set1_pd(q.direction.y), dz = _mm_set1_pd(q.direction.z);
    const __m128d d2 = _mm_set1_pd(q.d2), rayMargin = _mm_set1_pd(q.margin);
    const __m128d scale = _mm_set1_pd(kMarginScale), zero = _mm_setzero_pd();
#endif
    while (top > 0) {
        const Node& node = nodes_[stack[--top]];
        // Per lane: the line passes the child by more than the margin, or the
        // child lies behind an origin outside it. NaN rules nothing out.
        int ruledOut = 0;
#if defined(__SSE2__)
        const __m128d lx = _mm_sub_pd(_mm_loadu_pd(node.cx), ox);
        const __m128d ly = _mm_sub_pd(_mm_loadu_pd(node.cy), oy);
        const __m128d lz = _mm_sub_pd(_mm_loadu_pd(node.cz), oz);
        const __m128d l2 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(lx, lx), _mm_mul_pd(ly, ly)), _mm_mul_pd(lz, lz));
        const __m128d tca = _mm_add_pd(_mm_add_pd(_mm_mul_pd(lx, dx), _mm_mul_pd(ly, dy)), _mm_mul_pd(lz, dz));
        const __m128d margin = _mm_add_pd(_mm_add_pd(_mm_loadu_pd(node.margin), rayMargin), _mm_mul_pd(scale, l2));
        const __m128d reach = _mm_add_pd(_mm_loadu_pd(node.r2), margin);
        const __m128d tca2 = _mm_mul_pd(tca, tca);
        const __m128d passesBy = _mm_cmpgt_pd(_mm_sub_pd(_mm_mul_pd(l2, d2), tca2), _mm_mul_pd(reach, d2));
        const __m128d behind =
            _mm_and_pd(_mm_and_pd(_mm_cmpgt_pd(l2, reach), _mm_cmplt_pd(tca, zero)),
                       _mm_cmpgt_pd(tca2, _mm_mul_pd(_mm_add_pd(_mm_loadu_pd(node.behindExtra), margin), d2)));
        ruledOut = _mm_movemask_pd(_mm_or_pd(passesBy, behind));
#else
        for (int s = 0; s < 2; ++s)
            ruledOut |= BoundTree::ruledOut(q, node.cx[s], node.cy[s], node.cz[s], node.r2[s], node.margin[s],
                                         node.behindExtra[s])
                        << s;
#endif
        for (int s = 0; s < 2; ++s) {
            const std::int32_t child = node.child[s];
            if ((ruledOut >> s) & 1 || child == kNoChild) continue;
            if (child >= 0)
                stack[top++] = child;
            else
                found |= std::uint64_t{1} << (-1 - child);
        }
    }
    return found;
}

}  // namespace tallix
