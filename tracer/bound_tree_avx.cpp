// BoundTree's runs of four, tested in four lanes: compiled for AVX, chosen at
// run time where the processor has it (BoundTree's constructor).
#include "tracer/bound_tree.h"

#if TALLIX_HAVE_FOUR_LANES
#include "math/lanes_avx.h"
#endif

namespace tallix {

#if TALLIX_HAVE_FOUR_LANES
// One ray against four runs at a time, and then against the members of each run it may meet.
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
    // Both count runs over all chunks, not blocks. start is a multiple of four, so each step of
    // the loop begins on a block.
    const int start = runs_.chunkStart[chunk], count = runs_.chunkRuns[chunk];
    std::uint64_t found = 0;
    for (int g = start; g < start + count; g += 4) {
        const Runs::Four& f = runs_.four[static_cast<unsigned>(g) / 4];
        // Inverting sets the int's high bits as well, so the mask cuts it back to four lanes. A
        // NaN comparison is false, which makes the lane pass: doubt keeps a run.
        unsigned passing = ~ruledOutFour(f.cx, f.cy, f.cz, f.r2, f.margin, Lane4::load(f.behindExtra)) & 15u;
        while (passing != 0) {
            const int l = __builtin_ctz(passing);
            passing &= passing - 1;
            const int members = f.count[l];
            if (members == 1) {
                found |= std::uint64_t{1} << f.first[l];
                continue;
            }
            const Runs::Members& m = runs_.members[g + l];
            // The mask cuts off the unused slots: 3 members give (1 << 3) - 1 = 7. A padding run
            // has 0 members and so the mask 0, and adds nothing even if a NaN in the ray lets it
            // pass.
            const unsigned kept =
                ~ruledOutFour(m.x, m.y, m.z, m.r2, m.margin, Lane4::all(0.0)) & ((1u << members) - 1);
            // Members lie side by side in the chunk, so one shift places them all: slots 0 and 2
            // of a run that starts at 8 become bits 8 and 10.
            found |= static_cast<std::uint64_t>(kept) << f.first[l];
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
    // The first ray is read whatever the count, so there must be at least one. Repeating it fills
    // the spare lanes with values that are valid to compute on.
    const Ray& r0 = *rays[0];
    const Ray& r1 = *rays[count > 1 ? 1 : 0];
    const Ray& r2 = *rays[count > 2 ? 2 : 0];
    const Ray& r3 = *rays[count > 3 ? 3 : 0];
    Lane4 ox, oy, oz, ow, dx, dy, dz, dw;
    // The fourth components are loaded along with the rest and dropped.
    loadRows(&r0.origin.x, &r1.origin.x, &r2.origin.x, &r3.origin.x, ox, oy, oz, ow);
    loadRows(&r0.direction.x, &r1.direction.x, &r2.direction.x, &r3.direction.x, dx, dy, dz, dw);
    // As BoundTree::queryFor makes them.
    return {ox, oy, oz, dx, dy, dz, dx * dx + dy * dy + dz * dz,
            Lane4::all(BoundTree::kMarginScale) * (ox * ox + oy * oy + oz * oz)};
}

// A mask of bits in every lane, and the lanes' bits stored.
#if defined(__AVX__)
inline Lane4::Mask bitLanes(std::uint64_t bits) {
    // The casts change the type and not the bits, so a lane holds the integer's pattern; it is
    // meant for bitwise use, not for arithmetic.
    return {_mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(bits)))};
}
inline void storeBits(Lane4::Mask m, std::uint64_t* out) {
    // An unaligned store, so the caller's array needs no special alignment.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_castpd_si256(m.v));
}
#else
// Here four lanes are two halves of two, and both get the same pattern.
inline Lane4::Mask bitLanes(std::uint64_t bits) {
    const v128_t b = wasm_i64x2_splat(static_cast<long long>(bits));
    return {b, b};
}
inline void storeBits(Lane4::Mask m, std::uint64_t* out) { wasm_v128_store(out, m.lo), wasm_v128_store(out + 2, m.hi); }
#endif

}  // namespace

void BoundTree::candidatesAmongOfFour(const Ray* const* rays, int count, std::uint64_t among,
                                      std::uint64_t* found) const {
    amongOfFour<true>(rays, count, among, found);
}

void BoundTree::lineCandidatesOfFour(const Ray* const* rays, int count, std::uint64_t among,
                                     std::uint64_t* found) const {
    amongOfFour<false>(rays, count, among, found);
}

// Tests one sphere against all the rays at once. A comparison leaves each lane all ones or all
// zeros, so combining it with bitLanes(bit) gives that ray either the sphere's bit or nothing, and
// the results are gathered by or. Sphere numbers index flat_ directly, which holds for chunk 0
// alone.
template <bool kWholeTest>
inline void BoundTree::amongOfFour(const Ray* const* rays, int count, std::uint64_t among, std::uint64_t* found) const {
    const BoundRay<Lane4> q = raysInLanes(rays, count);
    // Each ray's candidates in its lane, bit k for sphere k: no branch per
    // ray that keeps a sphere.
    Lane4::Mask kept = bitLanes(0);
    while (among != 0) {
        const int k = lowestBit(among);
        // Taken before the next line clears it. With among = 10100 in binary, k is 2, bit is 100
        // and 10000 is left for the next round.
        const std::uint64_t bit = among & (0 - among);
        among &= among - 1;
        const Flat& f = flat_[k];
        const Lane4 cx = Lane4::all(f.cx), cy = Lane4::all(f.cy), cz = Lane4::all(f.cz), r2 = Lane4::all(f.r2),
                    margin = Lane4::all(f.margin);
        if constexpr (kWholeTest)
            kept = kept | (~boundRuledOut(q, cx, cy, cz, r2, margin, Lane4::all(0.0)) & bitLanes(bit));
        else
            kept = kept | (~linePassesBy(q, cx, cy, cz, r2, margin) & bitLanes(bit));
    }
    // Mostly four rays: stored at once, not through a copy of the count.
    if (count == 4) return storeBits(kept, found);
    // With fewer rays, found may have room for just `count` masks, so all four lanes go to a local
    // array first and the repeated rays' masks are left there.
    std::uint64_t out[4];
    storeBits(kept, out);
    for (int ray = 0; ray < count; ++ray) found[ray] = out[ray];
}

// Turns runCandidates round: there one ray meets four bounds, here one bound meets up to four
// rays. The members of a run are then tested one by one, again against all the rays.
void BoundTree::runCandidatesOfFour(const Ray* const* rays, int count, std::uint64_t* found) const {
    const BoundRay<Lane4> q = raysInLanes(rays, count);
    // Four rays against one sphere or group: the lanes that may meet it.
    auto passes = [&](double cx, double cy, double cz, double r2, double ownMargin, double behindExtra) {
        return ~boundRuledOut(q, Lane4::all(cx), Lane4::all(cy), Lane4::all(cz), Lane4::all(r2),
                              Lane4::all(ownMargin), Lane4::all(behindExtra));
    };
    // Two rays give 3, so the lanes that repeat the first ray have no say in whether a run is
    // looked into.
    const unsigned lanes = (1u << count) - 1;
    // Each ray's candidates in its lane, as lanes of bits (candidatesAmongOfFour).
    Lane4::Mask kept = bitLanes(0);
    // chunkRuns leaves out the padding, and runs are taken singly here, so padding runs are not
    // visited.
    const int start = runs_.chunkStart[0], end = start + runs_.chunkRuns[0];
    for (int run = start; run < end; ++run) {
        const Runs::Four& f = runs_.four[static_cast<unsigned>(run) / 4];
        const int l = run & 3;
        const Lane4::Mask passing = passes(f.cx[l], f.cy[l], f.cz[l], f.r2[l], f.margin[l], f.behindExtra[l]);
        // A run is skipped when no ray in use may meet it. If even one may, its members are tested
        // in all lanes, and `passing` is applied again below, so a ray that misses the run's bound
        // gets none of its members, just as in runCandidates.
        if ((static_cast<unsigned>(bits(passing)) & lanes) == 0) continue;
        const int members = f.count[l];
        if (members == 1) {
            kept = kept | (passing & bitLanes(std::uint64_t{1} << f.first[l]));
            continue;
        }
        const Runs::Members& m = runs_.members[run];
        for (int k = 0; k < members; ++k)
            kept = kept | (passes(m.x[k], m.y[k], m.z[k], m.r2[k], m.margin[k], 0.0) & passing &
                           bitLanes(std::uint64_t{1} << (f.first[l] + k)));
    }
    if (count == 4) return storeBits(kept, found);
    std::uint64_t out[4];
    storeBits(kept, out);
    for (int ray = 0; ray < count; ++ray) found[ray] = out[ray];
}
#else
// candidates calls this when useRuns_ is set and walks the tree otherwise. The 0 is there to
// complete the definition and is no answer about the spheres.
std::uint64_t BoundTree::runCandidates(const Query&, int) const { return 0; }
void BoundTree::candidatesAmongOfFour(const Ray* const* rays, int count, std::uint64_t among,
                                      std::uint64_t* found) const {
    for (int k = 0; k < count; ++k) found[k] = candidatesAmong(queryFor(rays[k]->origin, rays[k]->direction), among);
}
void BoundTree::lineCandidatesOfFour(const Ray* const* rays, int count, std::uint64_t among,
                                     std::uint64_t* found) const {
    // The whole test rules out at least what the line bound does, so the masks may hold fewer
    // spheres than in four lanes, but a sphere is still dropped only when the ray clearly misses
    // it.
    candidatesAmongOfFour(rays, count, among, found);
}
// The rays are taken one at a time, through whichever walk candidates chooses for chunk 0.
void BoundTree::runCandidatesOfFour(const Ray* const* rays, int count, std::uint64_t* found) const {
    for (int k = 0; k < count; ++k) found[k] = candidates(queryFor(rays[k]->origin, rays[k]->direction), 0);
}
#endif

}  // namespace tallix
