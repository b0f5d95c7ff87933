// LightCones' cone tests, four entries at a time: compiled for AVX, used
// where the processor has it (fourLanes_).
#include "tracer/light_cones.h"

#if TALLIX_HAVE_FOUR_LANES
#include "math/lanes_avx.h"
#endif

namespace tallix {

#if TALLIX_HAVE_FOUR_LANES
// A NaN cosine compares false against the limit, so its sphere is kept.
bool LightCones::candidatesFromFour(int light, int from, const Vec4& d, double distance2,
                                    std::uint64_t& found) const {
    const BlockerList* list = blockerListFor(light, from, d, distance2);
    if (list == nullptr) return false;
    // The constructor pads each list to a multiple of four, so this division is exact: after a
    // first list of 5 entries, padded to 8, the next starts in block 2.
    const BlockerFour* four = &blockerFours_[static_cast<unsigned>(list->first) / 4];
    const Lane4 dx = Lane4::all(d.x), dy = Lane4::all(d.y), dz = Lane4::all(d.z);
    found = 0;
    // The count leaves padding out, but the last block is tested whole; padding has limit -inf,
    // which its cosine of 0 exceeds, so it is ruled out.
    for (int k = 0; k < list->count; k += 4, ++four) {
        // The mask drops the high bits that ~ sets, leaving an index below 16: ruled out 1101
        // gives kept 0010, entry 1 alone.
        const unsigned kept =
            ~static_cast<unsigned>(bits(coneRuledOut(Lane4::load(four->axisX), Lane4::load(four->axisY),
                                                     Lane4::load(four->axisZ), Lane4::load(four->limit), dx, dy, dz))) &
            15u;
        // The spheres of the kept ones, looked up.
        found |= four->spheresOf[kept];
    }
    return true;
}

// With 6 spheres, t = 4 also loads two padding columns, whose bits the constructor ignores.
int LightCones::clearOfFour(const SegmentTest& test, int t) { return test.clearOf(Lane4{}, t); }

std::uint64_t LightCones::ruledOutFourAtATime(const double* ax, const double* ay, const double* az,
                                              const double* limit, int count, const Vec4& d) {
    const Lane4 dx = Lane4::all(d.x), dy = Lane4::all(d.y), dz = Lane4::all(d.z);
    std::uint64_t ruledOut = 0;
    // Padding sets bits past count, which candidates masks off.
    for (int k = 0; k < count; k += 4)
        ruledOut |= static_cast<std::uint64_t>(bits(coneRuledOut(Lane4::load(ax + k), Lane4::load(ay + k),
                                                                 Lane4::load(az + k), Lane4::load(limit + k), dx, dy,
                                                                 dz)))
                    << k;
    return ruledOut;
}
#else
// Never called: fourLanes_ stays false.
int LightCones::clearOfFour(const SegmentTest&, int) { return 0; }
bool LightCones::candidatesFromFour(int, int, const Vec4&, double, std::uint64_t&) const { return false; }
std::uint64_t LightCones::ruledOutFourAtATime(const double*, const double*, const double*, const double*, int,
                                              const Vec4&) {
    return 0;
}
#endif

}  // namespace tallix
