// BoundTree's runs of four, tested in four lanes: compiled for AVX, chosen at
// run time where the processor has it (BoundTree's constructor).
#include "tracer/bound_tree.h"

#if TALLIX_HAVE_FOUR_LANES
#include "math/lanes_avx.h"
#endif

namespace tallix {

#if TALLIX_HAVE_FOUR_LANES
std::uint64_t BoundTree::runCandidates(const Query& query, int chunk) const {
    const BoundRay<Lane4> q{Lane4::all(query.origin.x),    Lane4::all(query.origin.y),    Lane4::all(query.origin.z),
                            Lane4::all(query.direction.x), Lane4::all(query.direction.y), Lane4::all(query.direction.z),
                            Lane4::all(query.d2),          Lane4::all(query.margin)};
    // One ray against four spheres or groups.
    auto ruledOutFour = [&](const double* cx, const double* cy, const double* cz, const double* r2,
                            const double* ownMargin, Lane4 behindExtra) {
        return bits(boundRuledOut(q, Lane4::load(cx), Lane4::load(cy), Lane4::load(cz), Lane4::load(r2),
                                  Lane4::load(ownMargin), behindExtra));
    };
    const int start = runs_.chunkStart[chunk], count = runs_.chunkRuns[chunk];
    std::uint64_t found = 0;
    for (int g = start; g < start + count; g += 4) {
        unsigned passing = ~ruledOutFour(&runs_.cx[g], &runs_.cy[g], &runs_.cz[g], &runs_.r2[g], &runs_.margin[g],
                                         Lane4::load(&runs_.behindExtra[g])) & 15u;
        while (passing != 0) {
            const int run = g + __builtin_ctz(passing);
            passing &= passing - 1;
            const int members = runs_.count[run];
            if (members == 1) {
                found |= std::uint64_t{1} << runs_.first[run];
                continue;
            }
            const std::size_t m = static_cast<std::size_t>(run) * 4;
            const unsigned kept = ~ruledOutFour(&runs_.memberX[m], &runs_.memberY[m], &runs_.memberZ[m],
                                                &runs_.memberRadius2[m], &runs_.memberMargin[m], Lane4::all(0.0)) &
                                  ((1u << members) - 1);
            found |= static_cast<std::uint64_t>(kept) << runs_.first[run];
        }
    }
    return found;
}

namespace {

// Up to four rays, a ray to a lane; lanes past the count repeat the first
// ray, and their findings are dropped. Inlined: a call costs as much as
// the gather.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline BoundRay<Lane4> raysInLanes(const Ray* const* rays, int count) {
    const Ray& r0 = *rays[0];
    const Ray& r1 = *rays[count > 1 ? 1 : 0];
    const Ray& r2 = *rays[count > 2 ? 2 : 0];
    const Ray& r3 = *rays[count > 3 ? 3 : 0];
    Lane4 ox, oy, oz, ow, dx, dy, dz, dw;
    loadRows(&r0.origin.x, &r1.origin.x, &r2.origin.x, &r3.origin.x, ox, oy, oz, ow);
    loadRows(&r0.direction.x, &r1.direction.x, &r2.direction.x, &r3.direction.x, dx, dy, dz, dw);
    // As BoundTree::queryFor makes them.
    return {ox, oy, oz, dx, dy, dz, dx * dx + dy * dy + dz * dz,
            Lane4::all(BoundTree::kMarginScale) * (ox * ox + oy * oy + oz * oz)};
}

}  // namespace

void BoundTree::candidatesAmongOfFour(const Ray* const* rays, int count, std::uint64_t among,
                                      std::uint64_t* found) const {
    const BoundRay<Lane4> q = raysInLanes(rays, count);
    const unsigned lanes = (1u << count) - 1;
    std::uint64_t out[4] = {0, 0, 0, 0};
    while (among != 0) {
        const int k = lowestBit(among);
        const std::uint64_t bit = among & (0 - among);
        among &= among - 1;
        unsigned kept = ~static_cast<unsigned>(bits(boundRuledOut(
                            q, Lane4::all(flat_.cx[k]), Lane4::all(flat_.cy[k]), Lane4::all(flat_.cz[k]),
                            Lane4::all(flat_.r2[k]), Lane4::all(flat_.margin[k]), Lane4::all(0.0)))) &
                        lanes;
        for (; kept != 0; kept &= kept - 1) out[__builtin_ctz(kept)] |= bit;
    }
    for (int ray = 0; ray < count; ++ray) found[ray] = out[ray];
}

void BoundTree::runCandidatesOfFour(const Ray* const* rays, int count, std::uint64_t* found) const {
    const BoundRay<Lane4> q = raysInLanes(rays, count);
    // Four rays against one sphere or group.
    auto ruledOutForRays = [&](double cx, double cy, double cz, double r2, double ownMargin, double behindExtra) {
        return static_cast<unsigned>(bits(boundRuledOut(q, Lane4::all(cx), Lane4::all(cy), Lane4::all(cz),
                                                        Lane4::all(r2), Lane4::all(ownMargin), Lane4::all(behindExtra))));
    };
    const unsigned lanes = (1u << count) - 1;
    std::uint64_t out[4] = {0, 0, 0, 0};
    const int start = runs_.chunkStart[0], end = start + runs_.chunkRuns[0];
    for (int run = start; run < end; ++run) {
        const unsigned passing = ~ruledOutForRays(runs_.cx[run], runs_.cy[run], runs_.cz[run], runs_.r2[run],
                                                  runs_.margin[run], runs_.behindExtra[run]) &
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
            unsigned kept = ~ruledOutForRays(runs_.memberX[m + k], runs_.memberY[m + k], runs_.memberZ[m + k],
                                             runs_.memberRadius2[m + k], runs_.memberMargin[m + k], 0.0) &
                            passing;
            const std::uint64_t bit = std::uint64_t{1} << (runs_.first[run] + k);
            for (; kept != 0; kept &= kept - 1) out[__builtin_ctz(kept)] |= bit;
        }
    }
    for (int ray = 0; ray < count; ++ray) found[ray] = out[ray];
}
#else
std::uint64_t BoundTree::runCandidates(const Query&, int) const { return 0; }
void BoundTree::candidatesAmongOfFour(const Ray* const* rays, int count, std::uint64_t among,
                                      std::uint64_t* found) const {
    for (int k = 0; k < count; ++k) found[k] = candidatesAmong(queryFor(rays[k]->origin, rays[k]->direction), among);
}
void BoundTree::runCandidatesOfFour(const Ray* const* rays, int count, std::uint64_t* found) const {
    for (int k = 0; k < count; ++k) found[k] = candidates(queryFor(rays[k]->origin, rays[k]->direction), 0);
}
#endif

}  // namespace tallix
