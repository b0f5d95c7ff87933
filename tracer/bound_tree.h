#pragma once

#include <cstdint>
#include <vector>

#include "math/lanes.h"
#include "math/vec4.h"
#include "scene/ray.h"

namespace tallix {

// The index of the lowest set bit of a nonzero mask. On 32-bit x86 the
// 64-bit builtin is a call into the compiler's library; two 32-bit scans
// are not.
inline int lowestBit(std::uint64_t mask) {
#if defined(__i386__)
    const auto low = static_cast<std::uint32_t>(mask);
    return low != 0 ? __builtin_ctz(low) : 32 + __builtin_ctz(static_cast<std::uint32_t>(mask >> 32));
#else
    return __builtin_ctzll(mask);
#endif
}

// The number of set bits, without the compiler library's call where the
// processor's instruction is not assumed.
inline int bitCount(std::uint64_t mask) {
    mask = mask - ((mask >> 1) & 0x5555555555555555u);
    mask = (mask & 0x3333333333333333u) + ((mask >> 2) & 0x3333333333333333u);
    mask = (mask + (mask >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    return static_cast<int>((mask * 0x0101010101010101u) >> 56);
}

// A conservative filter in front of the exact sphere test: a small binary
// tree of bounding spheres over the world-space spheres of a scene. A query
// gives the spheres a ray cannot be ruled out for, as a bit mask in scene
// order, so callers still visit candidates first to last.
//
// Ruling out is safe to the last bit: a sphere (or a group) is skipped only
// when the ray's line passes it by a margin that is many orders of magnitude
// wider than the rounding of the exact test, or when it lies wholly behind
// an origin outside it. NaN anywhere rules nothing out, and a sphere without
// a finite, positive radius is never ruled out.
class BoundTree {
public:
    // How candidates are found: the tree walk, or runs of spheres and their
    // members four at a time where the processor has four-lane SIMD,
    // whichever is quicker here. The choice changes no result; tests pin each.
    enum class Walk { quickest, tree, fourLanes };

    // Spheres in scene order; trees are built per chunk of 64.
    BoundTree(const std::vector<Vec4>& centres, const std::vector<double>& radii, Walk walk = Walk::quickest);

    struct Query {
        Vec4 origin;
        Vec4 direction;
        double d2;      // |direction|²: the tests compare squares scaled by it
        double margin;  // the ray's share of the rounding margin
    };
    static Query queryFor(const Vec4& origin, const Vec4& direction) {
        return {origin, direction, dot(direction, direction), kMarginScale * dot(origin, origin)};
    }

    int chunkCount() const { return static_cast<int>(chunkSizes_.size()); }
    static constexpr int kChunkSize = 64;
    // Bit k: sphere chunk x 64 + k is a candidate.
    std::uint64_t candidates(const Query& query, int chunk) const;
    // candidates of chunk 0 for up to four rays, side by side: the rays in
    // the lanes, each run's bound and members tested against them all. Only
    // where walksRunsOfFour().
    void runCandidatesOfFour(const Ray* const* rays, int count, std::uint64_t* found) const;
    bool walksRunsOfFour() const { return useRuns_ && chunkCount() == 1; }
    // The same, for the spheres of chunk 0 in `among` only, one at a time:
    // for rays that a cheaper test has already narrowed down.
    std::uint64_t candidatesAmong(const Query& query, std::uint64_t among) const;
    // candidatesAmong for up to four rays, side by side: each sphere of
    // `among` tested against the rays in the lanes. Where a bundle's bound
    // has left a few spheres, quicker than walking every run. Only where
    // walksRunsOfFour().
    void candidatesAmongOfFour(const Ray* const* rays, int count, std::uint64_t among, std::uint64_t* found) const;
    // The same by the test's first half alone (linePassesBy), which keeps
    // more: for rays whose bundle has kept these spheres, its cone has
    // already ruled out nearly all those behind them, and the second half
    // costs more than it rules out.
    void lineCandidatesOfFour(const Ray* const* rays, int count, std::uint64_t among, std::uint64_t* found) const;

    // Relative size of the margin: the exact test rounds at about 1e-16 of
    // the magnitudes involved, so 1e-9 of them is more than safe and still
    // rules out nearly every sphere a ray passes by.
    static constexpr double kMarginScale = 1e-9;

private:
    // The two, by the whole test or the line bound alone.
    template <bool kWholeTest>
    void amongOfFour(const Ray* const* rays, int count, std::uint64_t among, std::uint64_t* found) const;
    static bool ruledOut(const Query& q, double cx, double cy, double cz, double r2, double ownMargin,
                         double behindExtra);

    // A child reference: >= 0 a node, kNoChild nothing, otherwise sphere -1 - ref.
    static constexpr std::int32_t kNoChild = INT32_MIN;

    // Two children tested side by side, one SIMD lane each.
    struct Node {
        double cx[2], cy[2], cz[2];
        double r2[2];           // +inf: never ruled out
        double margin[2];       // the child's share of the rounding margin
        double behindExtra[2];  // 0 for a sphere; a group must lie behind by its radius
        std::int32_t child[2];
    };

    // The same spheres in scene order, padded to a multiple of four per
    // chunk, for candidatesAmong: a sphere's values together, as it is
    // tested alone.
    struct Flat {
        double cx, cy, cz, r2, margin;
    };
    // Where the processor has four-lane SIMD, a two-level walk is quicker
    // than the tree: each chunk is cut into runs of up to four spheres that
    // lie close together in scene order (the frame's stacks of beads); the
    // runs' bounds are tested four at a time, then the members of each run
    // a ray may meet, side by side. A ray that meets nothing, as most
    // mirror rays, costs a few tests instead of one per sphere.
    struct Runs {
        // Four runs side by side, padded per chunk with runs that every ray
        // passes by: their bounds, where their members start in the chunk
        // and how many there are (a lone sphere is its own bound). One
        // block per four, so that a walk keeps one pointer, not one a field.
        struct Four {
            double cx[4], cy[4], cz[4], r2[4], margin[4], behindExtra[4];
            int first[4], count[4];
        };
        // A run's members, four slots (padding never kept).
        struct Members {
            double x[4], y[4], z[4], r2[4], margin[4];
        };
        std::vector<Four> four;
        std::vector<Members> members;  // per run
        std::vector<int> chunkStart, chunkRuns;  // per chunk: its first run (a multiple of four), its runs
    };
    void cutIntoRuns(int begin, int end, const std::vector<Vec4>& centres, const std::vector<double>& radii);
    std::uint64_t runCandidates(const Query& query, int chunk) const;

    struct Bound;
    static Bound sphereBound(const Vec4& centre, double radius);
    static Bound groupBound(const std::vector<int>& spheres, int begin, int end, const std::vector<Vec4>& centres,
                            const std::vector<double>& radii);
    Bound build(std::vector<int>& spheres, int begin, int end, const std::vector<Vec4>& centres,
                const std::vector<double>& radii);

    std::vector<Node> nodes_;
    std::vector<std::int32_t> roots_;
    std::vector<int> chunkSizes_;
    std::vector<Flat> flat_;
    Runs runs_;
    bool useRuns_ = false;
};

// The test of a sphere or group, written once over the lanes: the ray's line
// passes it by more than the margin, or it lies behind an origin outside it
// (a group by its whole radius: behindExtra). NaN rules nothing out.
// linePassesBy is its first half alone.
template <class L>
struct BoundRay {
    L ox, oy, oz, dx, dy, dz, d2, margin;
};
template <class L>
inline typename L::Mask linePassesBy(const BoundRay<L>& q, L cx, L cy, L cz, L r2, L ownMargin) {
    const L lx = cx - q.ox, ly = cy - q.oy, lz = cz - q.oz;
    const L l2 = lx * lx + ly * ly + lz * lz;
    const L tca = lx * q.dx + ly * q.dy + lz * q.dz;
    const L reach = r2 + (ownMargin + q.margin + L::all(BoundTree::kMarginScale) * l2);
    return l2 * q.d2 - tca * tca > reach * q.d2;
}
template <class L>
inline typename L::Mask boundRuledOut(const BoundRay<L>& q, L cx, L cy, L cz, L r2, L ownMargin, L behindExtra) {
    const L lx = cx - q.ox, ly = cy - q.oy, lz = cz - q.oz;
    const L l2 = lx * lx + ly * ly + lz * lz;
    const L tca = lx * q.dx + ly * q.dy + lz * q.dz;
    const L margin = ownMargin + q.margin + L::all(BoundTree::kMarginScale) * l2;
    const L reach = r2 + margin;
    const L tca2 = tca * tca;
    // Bitwise, not short-circuit, on one lane's bools too: every term is
    // cheap, and branches on them would be mispredicted about as often as not.
    // The first term is linePassesBy's.
    const typename L::Mask passesBy = l2 * q.d2 - tca2 > reach * q.d2;
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wbitwise-instead-of-logical"
#endif
    const typename L::Mask behind = (l2 > reach) & (tca < L::all(0.0)) & (tca2 > (behindExtra + margin) * q.d2);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    return passesBy | behind;
}

inline bool BoundTree::ruledOut(const Query& q, double cx, double cy, double cz, double r2, double ownMargin,
                                double behindExtra) {
    const BoundRay<Lane1> ray{{q.origin.x},    {q.origin.y},    {q.origin.z}, {q.direction.x},
                              {q.direction.y}, {q.direction.z}, {q.d2},       {q.margin}};
    return boundRuledOut(ray, Lane1{cx}, Lane1{cy}, Lane1{cz}, Lane1{r2}, Lane1{ownMargin}, Lane1{behindExtra});
}

// Inline: it runs for every primary and shadow ray, mostly for one sphere.
inline std::uint64_t BoundTree::candidatesAmong(const Query& q, std::uint64_t among) const {
    std::uint64_t found = 0;
    while (among != 0) {
        const int k = lowestBit(among);
        among &= among - 1;
        found |= static_cast<std::uint64_t>(
                     !ruledOut(q, flat_[k].cx, flat_[k].cy, flat_[k].cz, flat_[k].r2, flat_[k].margin, 0.0))
                 << k;
    }
    return found;
}

}  // namespace tallix
