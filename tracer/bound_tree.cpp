/*
 * Sorts a scene's spheres into bounds that can be tested quickly, then walks them to find which
 * spheres a ray may meet. The constructor works chunk by chunk: each chunk gets a flat copy, and
 * then either runs of neighbouring spheres or a binary tree, as useRuns_ says. That flag has to be
 * settled first, because candidates picks its walk by the same flag and finds data for that one
 * kind alone. Spheres are numbered within their chunk, and these numbers become the bits of the
 * mask returned. A sphere without a usable bound carries an infinite radius through every step, so
 * it and the groups above it are kept for every ray.
 */
#include "tracer/bound_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tracer/cheapest_runs.h"

namespace tallix {

namespace {

// A group's radius is widened by this much (relative) beyond its members, so
// that passing the group by its margin passes each member by a margin too.
constexpr double kGroupSlack = 1e-6;

// As a squared radius this works both ways: with +inf no comparison in boundRuledOut can succeed,
// so the sphere is kept, while -inf marks padding, which a ray with a nonzero, finite direction
// passes by.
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
    // The centre is set before any early return, so the caller has values for it even when the
    // radius comes back infinite.
    cx = 0.5 * (lo[0] + hi[0]), cy = 0.5 * (lo[1] + hi[1]), cz = 0.5 * (lo[2] + hi[2]);
    double radius = 0.0;
    for (int k = begin; k < end; ++k) {
        const Vec4& c = centres[spheres[k]];
        const double r = radii[spheres[k]];
        const double r2 = r * r;
        // Zero, negative and NaN radii all fail r > 0. The squares are checked because the tests
        // work on squares: a radius of 1e200 is finite, but its square overflows.
        const bool bounded = r > 0.0 && std::isfinite(r2) && std::isfinite(dot(c, c));
        if (!bounded) return kInfinity;
        // Two spheres of radius 1 at x = 0 and x = 4 get the centre x = 2, and each reaches 2 + 1
        // = 3 from it, so the group's radius is 3.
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

// A bound on its way into a Node or a run. ref stays kNoChild until build sets it, and the other
// fields are copied out as they are.
struct BoundTree::Bound {
    std::int32_t ref;
    double cx, cy, cz, r2, margin, behindExtra;
};

// For dot(c, c) = 9 and radius 2 the margin is 1e-9 x (1 + 4 + 9) = 1.4e-8. It grows with the
// squares involved, as their rounding does. An unbounded sphere needs no margin, its squared
// radius being infinite already.
BoundTree::Bound BoundTree::sphereBound(const Vec4& c, double r) {
    const double r2 = r * r;
    const double c2 = dot(c, c);
    const bool bounded = r > 0.0 && std::isfinite(r2) && std::isfinite(c2);
    return {kNoChild, c.x, c.y, c.z, bounded ? r2 : kInfinity, bounded ? kMarginScale * (1.0 + r2 + c2) : 0.0, 0.0};
}

BoundTree::BoundTree(const std::vector<Vec4>& centres, const std::vector<double>& radii, Walk walk) {
    const int n = static_cast<int>(centres.size());
    // Asking for fourLanes where the processor lacks them falls back to the tree without a word.
    useRuns_ = walk != Walk::tree && fourLanesAvailable();
    std::vector<int> spheres;
    flat_.reserve((static_cast<std::size_t>(n) + 3) / 4 * 4 + kChunkSize);  // chunks padded to whole fours
    for (int begin = 0; begin < n; begin += kChunkSize) {
        const int end = std::min(n, begin + kChunkSize);
        chunkSizes_.push_back(end - begin);
        // The flat copy of the chunk, padded with spheres that nothing reaches.
        for (int i = begin; i < begin + kChunkSize && (i < end || (i - begin) % 4 != 0); ++i) {
            // The index may run past the last sphere here, so `real` is tested before centres and
            // radii are read. A last chunk of 6 spheres gets slots 6 and 7 as padding. Earlier
            // chunks are full, so sphere i stays at flat_[i].
            const bool real = i < end;
            const Bound b = real ? sphereBound(centres[i], radii[i]) : Bound{kNoChild, 0, 0, 0, -kInfinity, 0, 0};
            flat_.push_back({b.cx, b.cy, b.cz, b.r2, b.margin});
        }
        // The tree or the runs, whichever is walked.
        if (useRuns_) {
            cutIntoRuns(begin, end, centres, radii);
            continue;
        }
        spheres.clear();
        for (int i = begin; i < end; ++i) spheres.push_back(i);
        // The range given to build counts positions in `spheres`, not scene indices; build
        // reorders the list freely, since each leaf takes its scene index from it.
        Bound root = build(spheres, 0, end - begin, centres, radii);
        if (root.ref < 0) {
            // A lone sphere still needs a node to be tested from.
            Node node{};
            node.cx[0] = root.cx, node.cy[0] = root.cy, node.cz[0] = root.cz;
            node.r2[0] = root.r2, node.margin[0] = root.margin, node.behindExtra[0] = root.behindExtra;
            node.child[0] = root.ref;
            // This must be set: the zero left by Node{} would be read as a reference to node 0.
            node.child[1] = kNoChild;
            nodes_.push_back(node);
            root.ref = static_cast<std::int32_t>(nodes_.size() - 1);
        }
        roots_.push_back(root.ref);
    }
}

// Builds the subtree over spheres[begin, end) and returns its bound, with ref naming either a node
// or a lone sphere. The range must not be empty. Children are stored before their parent, so a
// subtree's root is its last node.
BoundTree::Bound BoundTree::build(std::vector<int>& spheres, int begin, int end, const std::vector<Vec4>& centres,
                                  const std::vector<double>& radii) {
    if (end - begin == 1) {
        const int i = spheres[begin];
        Bound b = sphereBound(centres[i], radii[i]);
        // Sphere 70 is number 6 of its chunk and gets -1 - 6 = -7; candidates turns it back with
        // -1 - (-7) = 6. Taking 1 off keeps sphere 0 apart from node 0.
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
    // The cut that stands when no cost is finite, as happens when a member has no bound: one side
    // is then infinite at every cut. Halving leaves both sides non-empty, so the recursion still
    // ends.
    int bestAxis = 0, bestCut = begin + (end - begin) / 2;
    for (int axis = 0; axis < 3; ++axis) {
        std::sort(spheres.begin() + begin, spheres.begin() + end, [&](int a, int b) {
            return key(a, axis) < key(b, axis) || (key(a, axis) == key(b, axis) && a < b);
        });
        for (int cut = begin + 1; cut < end; ++cut) {
            const double left = groupRadius(spheres, begin, cut, centres, radii);
            const double right = groupRadius(spheres, cut, end, centres, radii);
            // A left group of 3 with radius 1 and a right one of a single sphere with radius 2
            // cost 1 x 3 + 4 x 1 = 7.
            const double cost = left * left * (cut - begin) + right * right * (end - cut);
            if (cost < bestCost) bestCost = cost, bestAxis = axis, bestCut = cut;
        }
    }
    // The loop has left the members sorted along the last axis, but bestCut counts positions along
    // bestAxis. Equal keys are ordered by index, so this sort brings back exactly the order that
    // the cost was worked out for.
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

    // Taken from the spheres themselves, not from the children's bounds, so the slack is added
    // once and does not pile up with depth. The recursion has moved members about within this
    // range, but it holds the same set.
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
    // Radius 3 about (2, 0, 0) becomes 3 + 1e-6 x (1 + 3 + 2) = 3.000006. The squared result is
    // also behindExtra, so a group is dropped as behind only when its whole sphere is.
    const double widened = radius + kGroupSlack * (1.0 + radius + std::sqrt(centre2));
    const double w2 = widened * widened;
    return {kNoChild, cx, cy, cz, w2, kMarginScale * (1.0 + w2 + centre2), w2};
}

void BoundTree::cutIntoRuns(int begin, int end, const std::vector<Vec4>& centres, const std::vector<double>& radii) {
    // Runs as rays pass their bounds, within the chunk.
    const int n = end - begin;
    // Members keep their scene order here, unlike in build, so a run is a row of neighbouring bits
    // in the mask.
    std::vector<int> all(n);
    for (int k = 0; k < n; ++k) all[k] = begin + k;
    const std::vector<std::pair<int, int>> cuts =
        cheapestRuns(n, [&](int from, int to) { return groupRadius(all, from, to, centres, radii); });

    // A multiple of four, as each chunk before this one was padded to whole blocks; the walks rely
    // on it to find a block as run / 4.
    const int start = static_cast<int>(runs_.members.size());
    const std::size_t fours = (cuts.size() + 3) / 4;  // with the padding runs
    runs_.members.reserve(runs_.members.size() + 4 * fours), runs_.four.reserve(runs_.four.size() + fours);
    runs_.chunkStart.push_back(start);
    // Padding is not counted: 5 cuts fill two blocks, with 3 padding runs at the end.
    runs_.chunkRuns.push_back(static_cast<int>(cuts.size()));
    auto addRun = [&](const Bound& b, int first, int count) {
        const int run = static_cast<int>(runs_.members.size());
        if (run % 4 == 0) runs_.four.emplace_back();
        Runs::Four& f = runs_.four.back();
        const int l = run % 4;
        f.cx[l] = b.cx, f.cy[l] = b.cy, f.cz[l] = b.cz;
        f.r2[l] = b.r2, f.margin[l] = b.margin, f.behindExtra[l] = b.behindExtra;
        f.first[l] = first, f.count[l] = count;
        runs_.members.emplace_back();
    };
    const Bound nothing{kNoChild, 0, 0, 0, -kInfinity, 0, 0};
    for (const auto& [from, to] : cuts) {
        // A lone sphere's run has the sphere's own bound, without slack, so the walks can take its
        // bit without testing the member again.
        addRun(to - from == 1 ? sphereBound(centres[begin + from], radii[begin + from])
                              : groupBound(all, from, to, centres, radii),
               from, to - from);
        Runs::Members& members = runs_.members.back();
        for (int slot = 0; slot < 4; ++slot) {
            const bool real = from + slot < to;
            const Bound m = real ? sphereBound(centres[begin + from + slot], radii[begin + from + slot]) : nothing;
            members.x[slot] = m.cx, members.y[slot] = m.cy, members.z[slot] = m.cz;
            members.r2[slot] = m.r2, members.margin[slot] = m.margin;
        }
    }
    // Padding runs that every ray passes by.
    while ((runs_.members.size() - start) % 4 != 0) {
        addRun(nothing, 0, 0);
        Runs::Members& members = runs_.members.back();
        for (int slot = 0; slot < 4; ++slot) {
            members.x[slot] = 0, members.y[slot] = 0, members.z[slot] = 0;
            members.r2[slot] = -kInfinity, members.margin[slot] = 0;
        }
    }
}

std::uint64_t BoundTree::candidates(const Query& q, int chunk) const {
    if (useRuns_) return runCandidates(q, chunk);
    std::uint64_t found = 0;
    // Each step takes one node off and puts at most two on, so the stack grows by one at most per
    // node. A chunk of 64 spheres has 63 nodes, which keeps it well within 128 entries.
    std::int32_t stack[2 * kChunkSize];
    int top = 0;
    stack[top++] = roots_[chunk];
    const BoundRay<Lane2> ray{Lane2::all(q.origin.x),    Lane2::all(q.origin.y),    Lane2::all(q.origin.z),
                              Lane2::all(q.direction.x), Lane2::all(q.direction.y), Lane2::all(q.direction.z),
                              Lane2::all(q.d2),          Lane2::all(q.margin)};
    while (top > 0) {
        const Node& node = nodes_[stack[--top]];
        // The two children, a lane each.
        const int ruledOut = bits(boundRuledOut(ray, Lane2::load(node.cx), Lane2::load(node.cy), Lane2::load(node.cz),
                                                Lane2::load(node.r2), Lane2::load(node.margin),
                                                Lane2::load(node.behindExtra)));
        for (int s = 0; s < 2; ++s) {
            const std::int32_t child = node.child[s];
            // kNoChild has to be sorted out before the sign is looked at: it is negative too, and
            // would otherwise be taken for a sphere and give a shift far beyond 63.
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
