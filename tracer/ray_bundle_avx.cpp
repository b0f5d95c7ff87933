// RayBundles' test, four spheres at a time: compiled for AVX, used where the
// processor has it (fourLanes_).
#include "tracer/ray_bundle.h"

#if TALLIX_HAVE_FOUR_LANES
#include "math/lanes_avx.h"
#endif

namespace tallix {

#if TALLIX_HAVE_FOUR_LANES
// Block i answers for bits 4i to 4i + 3, so a result of 0101 from block 2 rules out spheres 8 and
// 10. Bits of the padding may come out either way; the caller clears them with all_.
std::uint64_t RayBundles::ruledOutFour(const Bundle& b) const {
    std::uint64_t ruledOut = 0;
    int k = 0;
    for (const FourSpheres& f : fours_) {
        ruledOut |= static_cast<std::uint64_t>(bits(bundleRulesOut(b, Lane4::load(f.x), Lane4::load(f.y),
                                                                   Lane4::load(f.z), Lane4::load(f.r),
                                                                   Lane4::load(f.scale))))
                    << k;
        k += 4;
    }
    return ruledOut;
}

// Both ways end in the same form, but keptByRuns already returns the spheres to keep, while
// ruledOutFour returns the opposite and is inverted. cosine2 must be filled in first, as both read
// it.
std::uint64_t RayBundles::keptOfFour(Bundle& b) const {
    b.cosine2 = b.cosine * b.cosine * (1.0 - 1e-9);
    if (byRuns_) return (keptByRuns(b) & all_) | alwaysKept_;
    return (~ruledOutFour(b) & all_) | alwaysKept_;
}

// Each with its bundle's tests inlined: no calls between the rays and the mask.
__attribute__((flatten)) std::uint64_t RayBundles::mayMeetOfFour(const Ray* const* rays, int count) const {
    Bundle b;
    // A bundle that was not made may hold NaN or too wide an angle, so it is never tested.
    if (!bundleOfRays<Lane4>(rays, count, b)) return all_;
    return keptOfFour(b);
}

__attribute__((flatten)) std::uint64_t RayBundles::mayBlockWayToOfFour(const Vec4& light, const Vec4& centre,
                                                                       double reach) const {
    Bundle b;
    if (!bundleOfWay<Lane4>(light, centre, reach, b)) return all_;
    return keptOfFour(b);
}

// Takes two bundles about the same centre and changes them: their balls are made one, and cosine2
// is filled in.
void RayBundles::keptEachOfFour(Bundle (&b)[2], const bool made[2], std::uint64_t out[2]) const {
    // The ball is not shared with a bundle that was not made: its reach or scale may be NaN or
    // infinite, and taking those over would keep the good bundle from ruling anything out.
    if (!made[0] || !made[1]) {
        for (int i = 0; i < 2; ++i) out[i] = made[i] ? keptOfFour(b[i]) : all_;
        return;
    }
    // bundlesRuleOut reads the ball from b[0] alone, so this has to come first. With reach 1 and
    // lights 10 and 20 away, the reaches are about 1.0011 and 1.0021, and both bundles take
    // 1.0021.
    shareBall<Lane4>(b[0], b[1]);
    // This path does not pass through keptOfFour, so cosine2 is set here, for both bundles, before
    // either kind of test.
    for (Bundle& one : b) one.cosine2 = one.cosine * one.cosine * (1.0 - 1e-9);
    if (byRuns_) {
        keptByRunsEach(b, out);
    } else {
        std::uint64_t ruledOut[2] = {0, 0};
        int k = 0;
        for (const FourSpheres& f : fours_) {
            Lane4::Mask m[2];
            bundlesRuleOut(b, Lane4::load(f.x), Lane4::load(f.y), Lane4::load(f.z), Lane4::load(f.r),
                           Lane4::load(f.scale), m);
            for (int i = 0; i < 2; ++i) ruledOut[i] |= static_cast<std::uint64_t>(bits(m[i])) << k;
            k += 4;
        }
        // Turned into spheres kept, as keptByRunsEach returns them, so that the last step serves
        // both branches. The stray high bits of the inversion go there too.
        for (int i = 0; i < 2; ++i) out[i] = ~ruledOut[i];
    }
    // alwaysKept_ comes last, since the tests may have ruled out a sphere without a usable radius,
    // or the run it is in.
    for (int i = 0; i < 2; ++i) out[i] = (out[i] & all_) | alwaysKept_;
}

__attribute__((flatten)) RayBundles::Masks RayBundles::mayBlockWaysToOfFour(const Vec4& first, const Vec4& second,
                                                                            const Vec4& centre, double reach) const {
    Bundle b[2];
    // Both are built about one centre with one reach, as sharing a ball requires; they differ in
    // axis, angle and the small part of the reach that grows with the light's distance.
    const bool made[2] = {bundleOfWay<Lane4>(first, centre, reach, b[0]), bundleOfWay<Lane4>(second, centre, reach, b[1])};
    Masks out;
    keptEachOfFour(b, made, out.data());
    return out;
}

// keptByRuns for both bundles of a pair: a run's members are tested where
// either bundle may meet the run, and kept for those that may.
void RayBundles::keptByRunsEach(const Bundle (&b)[2], std::uint64_t out[2]) const {
    std::uint64_t kept[2] = {0, 0};
    const FourSpheres* members = runs_.members.data();
    for (const Runs::Four& f : runs_.four) {
        Lane4::Mask m[2];
        bundlesRuleOut(b, Lane4::load(f.cx), Lane4::load(f.cy), Lane4::load(f.cz), Lane4::load(f.r),
                       Lane4::load(f.scale), m);
        // The inversion also sets the bits above the four lanes; 15 drops them.
        const unsigned passing0 = ~static_cast<unsigned>(bits(m[0])) & 15u,
                       passing1 = ~static_cast<unsigned>(bits(m[1])) & 15u;
        // Each turn clears the lowest set bit: 0110 gives lane 1, then lane 2, then ends.
        // __builtin_ctz is undefined for 0, which the loop's condition keeps out.
        for (unsigned passing = passing0 | passing1; passing != 0; passing &= passing - 1) {
            const int lane = __builtin_ctz(passing);
            const int count = f.count[lane];
            // All of the run's members, for each bundle that may meet it.
            const std::uint64_t each[2] = {0 - static_cast<std::uint64_t>((passing0 >> lane) & 1),
                                           0 - static_cast<std::uint64_t>((passing1 >> lane) & 1)};
            // The count itself serves as the bits: a lone sphere with first 9 sets bit 9, and a
            // padding run with count 0 sets none, even if its bound passes.
            if (count <= 1) {
                for (int i = 0; i < 2; ++i) kept[i] |= (static_cast<std::uint64_t>(count) << f.first[lane]) & each[i];
                continue;
            }
            const FourSpheres& r = members[lane];
            Lane4::Mask met[2];
            bundlesRuleOut(b, Lane4::load(r.x), Lane4::load(r.y), Lane4::load(r.z), Lane4::load(r.r),
                           Lane4::load(r.scale), met);
            // A count of 3 gives the mask 7, which drops the slot that repeats the last member.
            // each[i] clears the result for a bundle whose test already ruled out the whole run.
            for (int i = 0; i < 2; ++i)
                kept[i] |= (static_cast<std::uint64_t>(~static_cast<unsigned>(bits(met[i])) & ((1u << count) - 1))
                            << f.first[lane]) &
                           each[i];
        }
        // On to the member slots of the next block's four runs, including after a block in which
        // no run passed.
        members += 4;
    }
    out[0] = kept[0], out[1] = kept[1];
}

// Tests four bounds at a time and opens only the runs that pass. For a run with first 8 and count
// 3 whose middle member is ruled out, met is 101 in binary, which sets bits 8 and 10. Runs do not
// overlap, so each sphere is decided once.
std::uint64_t RayBundles::keptByRuns(const Bundle& b) const {
    std::uint64_t kept = 0;
    const FourSpheres* members = runs_.members.data();
    for (const Runs::Four& f : runs_.four) {
        unsigned passing = ~static_cast<unsigned>(bits(bundleRulesOut(b, Lane4::load(f.cx), Lane4::load(f.cy),
                                                                      Lane4::load(f.cz), Lane4::load(f.r),
                                                                      Lane4::load(f.scale)))) &
                           15u;
        for (; passing != 0; passing &= passing - 1) {
            const int lane = __builtin_ctz(passing);
            const int count = f.count[lane];
            if (count <= 1) {
                kept |= static_cast<std::uint64_t>(count) << f.first[lane];
                continue;
            }
            const FourSpheres& m = members[lane];
            const unsigned met = ~static_cast<unsigned>(bits(bundleRulesOut(b, Lane4::load(m.x), Lane4::load(m.y),
                                                                            Lane4::load(m.z), Lane4::load(m.r),
                                                                            Lane4::load(m.scale)))) &
                                 ((1u << count) - 1);
            kept |= static_cast<std::uint64_t>(met) << f.first[lane];
        }
        members += 4;
    }
    return kept;
}
#else
// Never called: fourLanes_ stays false.
std::uint64_t RayBundles::ruledOutFour(const Bundle&) const { return 0; }
std::uint64_t RayBundles::keptByRuns(const Bundle&) const { return 0; }
std::uint64_t RayBundles::keptOfFour(Bundle&) const { return 0; }
// ray_bundle.cpp chooses by fourLanes_ at run time, so these bodies are needed for linking even in
// this build. A mask of 0 would claim that nothing can be met, so the constructor must not be
// given fourLanes as true here.
std::uint64_t RayBundles::mayMeetOfFour(const Ray* const*, int) const { return 0; }
std::uint64_t RayBundles::mayBlockWayToOfFour(const Vec4&, const Vec4&, double) const { return 0; }
void RayBundles::keptEachOfFour(Bundle (&)[2], const bool[2], std::uint64_t[2]) const {}
RayBundles::Masks RayBundles::mayBlockWaysToOfFour(const Vec4&, const Vec4&, const Vec4&, double) const { return {}; }
void RayBundles::keptByRunsEach(const Bundle (&)[2], std::uint64_t[2]) const {}
#endif

}  // namespace tallix
