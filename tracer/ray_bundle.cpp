/*
 * Tells, as a mask with one bit a sphere, which spheres a bundle of rays may meet; a set bit means
 * only that a meeting is not ruled out. The constructor packs the spheres into blocks of four and,
 * for many spheres on four lanes, also groups neighbours into bounded runs. A query then goes to
 * its four-lane counterpart, or builds its bundle here and tests two spheres a step. Where no
 * bundle can be made, every sphere is kept. Queries only read what the constructor stored.
 */
#include "tracer/ray_bundle.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tracer/cheapest_runs.h"

namespace tallix {

RayBundles::RayBundles(const std::vector<Vec4>& centres, const std::vector<double>& radii, bool fourLanes)
    : count_(static_cast<int>(centres.size())), fourLanes_(fourLanes) {
    // A shift by 64 would be undefined, so a full set takes all ones directly; 5 spheres give 31.
    all_ = count_ >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count_) - 1;
    if (count_ > 64) {
        count_ = 0, alwaysKept_ = ~std::uint64_t{0};  // not covered: every sphere is kept
        return;
    }
    // Padding sits at bits from count_ up, which all_ clears from the results, so the outcome of
    // its test does not matter.
    fours_.assign((static_cast<std::size_t>(count_) + 3) / 4, FourSpheres{});  // the padding all zero
    for (int k = 0; k < count_; ++k) {
        const Vec4& c = centres[k];
        const double r = radii[k];
        const double scale = 1.0 + std::sqrt(dot(c, c)) + std::fabs(r);
        // The negated comparison catches a NaN radius too; an infinite radius or a bad centre
        // shows in scale. These bits are put back after the tests, whatever those say.
        if (!(r > 0.0) || !std::isfinite(scale)) alwaysKept_ |= std::uint64_t{1} << k;
        FourSpheres& f = fours_[k / 4];
        const int l = k % 4;
        f.x[l] = c.x, f.y[l] = c.y, f.z[l] = c.z, f.r[l] = r, f.scale[l] = scale;
    }
    // Among a few spheres one pass over them is quicker.
    byRuns_ = fourLanes_ && count_ > kMostSpheresInOnePass;
    if (byRuns_) cutIntoRuns(centres, radii);
}

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The bounding sphere of spheres [begin, end): about the middle of their
// centres' box, reaching past the farthest member's surface by a relative
// 1e-6 (far beyond the rounding of the members' distances); an infinite
// radius where a member has no finite, positive one.
double runSphere(const std::vector<Vec4>& centres, const std::vector<double>& radii, int begin, int end, Vec4& centre) {
    // std::min and std::max pass a NaN coordinate by in this argument order; that member's reach
    // is then NaN below and yields the infinite radius.
    double lo[3] = {kInfinity, kInfinity, kInfinity}, hi[3] = {-kInfinity, -kInfinity, -kInfinity};
    for (int k = begin; k < end; ++k) {
        const double xyz[3] = {centres[k].x, centres[k].y, centres[k].z};
        for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], xyz[a]), hi[a] = std::max(hi[a], xyz[a]);
    }
    centre = Vec4::point(0.5 * (lo[0] + hi[0]), 0.5 * (lo[1] + hi[1]), 0.5 * (lo[2] + hi[2]));
    double radius = 0.0;
    for (int k = begin; k < end; ++k) {
        const double r = radii[k];
        const Vec4 apart = centres[k] - centre;
        const double reach = std::sqrt(dot(apart, apart)) + r;
        // With an infinite radius the test's beside2 is never above zero, so the run is always
        // looked into and its members get their own tests.
        if (!(r > 0.0) || !std::isfinite(reach)) return kInfinity;
        radius = std::max(radius, reach);
    }
    // Unit spheres centred at x = -1 and x = 1 get the centre 0 and the radius 2, then a few
    // millionths more.
    const double widened = radius + 1e-6 * (1.0 + radius + std::sqrt(dot(centre, centre)));
    return std::isfinite(widened) ? widened : kInfinity;
}

}  // namespace

// Run i takes lane i % 4 of block i / 4 and entry i of members. The tests walk both arrays in
// step, so addRun has to append to both.
void RayBundles::cutIntoRuns(const std::vector<Vec4>& centres, const std::vector<double>& radii) {
    // Runs as bundles come near them.
    Vec4 ignored;
    const std::vector<std::pair<int, int>> cuts =
        cheapestRuns(count_, [&](int from, int to) { return runSphere(centres, radii, from, to, ignored); });
    // Whole fours of runs, each with four member slots, allocated once.
    const std::size_t fours = (cuts.size() + 3) / 4;
    runs_.four.reserve(fours), runs_.members.reserve(4 * fours);
    auto addRun = [&](const Vec4& c, double r, double scale, int first, int count) {
        const std::size_t run = runs_.members.size();
        if (run % 4 == 0) runs_.four.emplace_back();
        Runs::Four& f = runs_.four.back();
        const std::size_t l = run % 4;
        f.cx[l] = c.x, f.cy[l] = c.y, f.cz[l] = c.z, f.r[l] = r, f.scale[l] = scale;
        f.first[l] = first, f.count[l] = count;
        return &runs_.members.emplace_back();
    };
    for (const auto& [from, to] : cuts) {
        FourSpheres* m;
        const FourSpheres& one = fours_[from / 4];
        // A lone sphere keeps its own radius and scale: testing the bound is then testing the
        // sphere, and its member slots need no look.
        if (to - from == 1) {
            const int l = from % 4;
            m = addRun(Vec4::point(one.x[l], one.y[l], one.z[l]), one.r[l], one.scale[l], from, 1);
        } else {
            Vec4 c;
            const double r = runSphere(centres, radii, from, to, c);
            m = addRun(c, r, 1.0 + std::sqrt(dot(c, c)) + r, from, to - from);
        }
        // Slots past the run's end repeat its last member: run [4, 6) stores 4, 5, 5, 5. The tests
        // mask the repeats off by the run's count.
        for (int slot = 0; slot < 4; ++slot) {
            const int k = std::min(from + slot, to - 1);
            const FourSpheres& f = fours_[k / 4];
            const int l = k % 4;
            m->x[slot] = f.x[l], m->y[slot] = f.y[l], m->z[slot] = f.z[l], m->r[slot] = f.r[l];
            m->scale[slot] = f.scale[l];
        }
    }
    // Padding runs without members.
    while (runs_.members.size() % 4 != 0) *addRun(Vec4::point(), 0.0, 0.0, 0, 0) = FourSpheres{};
}

std::uint64_t RayBundles::mayMeet(const Ray* const* rays, int count) const {
    // Without rays nothing is met, not even a sphere that is otherwise always kept; building the
    // box reads rays[0], so it needs at least one.
    if (count <= 0) return 0;
    if (fourLanes_) return mayMeetOfFour(rays, count);
    Bundle b;
    if (!bundleOfRays<Lane2>(rays, count, b)) return all_;
    return mayMeet(b);
}

std::uint64_t RayBundles::mayBlockWayTo(const Vec4& light, const Vec4& centre, double reach) const {
    if (fourLanes_) return mayBlockWayToOfFour(light, centre, reach);
    Bundle b;
    if (!bundleOfWay<Lane2>(light, centre, reach, b)) return all_;
    return mayMeet(b);
}

RayBundles::Masks RayBundles::mayBlockWaysTo(const Vec4& first, const Vec4& second, const Vec4& centre,
                                             double reach) const {
    if (fourLanes_) return mayBlockWaysToOfFour(first, second, centre, reach);
    Bundle b[2];
    const bool made[2] = {bundleOfWay<Lane2>(first, centre, reach, b[0]), bundleOfWay<Lane2>(second, centre, reach, b[1])};
    Masks out;
    keptEach(b, made, out.data());
    return out;
}

void RayBundles::keptEach(Bundle (&b)[2], const bool made[2], std::uint64_t out[2]) const {
    // One bundle after the other, about the ball the four lanes share.
    if (made[0] && made[1]) shareBall<Lane2>(b[0], b[1]);
    for (int i = 0; i < 2; ++i) out[i] = made[i] ? mayMeet(b[i]) : all_;
}

std::uint64_t RayBundles::mayMeet(Bundle& b) const {
    // Has to be set before the tests, which read it. The cosine is positive in any bundle that was
    // made, so squaring keeps the order of the comparison, and the narrowing rules out less.
    b.cosine2 = b.cosine * b.cosine * (1.0 - 1e-9);
    return (~ruledOutTwo(b) & all_) | alwaysKept_;
}

std::uint64_t RayBundles::ruledOutTwo(const Bundle& b) const {
    std::uint64_t ruledOut = 0;
    // With 5 spheres the last step tests sphere 4 and one padding slot; the padding's bit 5 goes
    // when the caller applies all_.
    for (int k = 0; k < count_; k += 2) {
        const FourSpheres& f = fours_[k / 4];
        const int l = k % 4;
        ruledOut |= static_cast<std::uint64_t>(bits(bundleRulesOut(b, Lane2::load(&f.x[l]), Lane2::load(&f.y[l]),
                                                                   Lane2::load(&f.z[l]), Lane2::load(&f.r[l]),
                                                                   Lane2::load(&f.scale[l]))))
                    << k;
    }
    return ruledOut;
}

}  // namespace tallix
