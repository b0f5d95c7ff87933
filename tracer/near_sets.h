#pragma once

#include <vector>

#include "math/vec4.h"
#include "scene/ray.h"
#include "tracer/placed_sphere.h"

namespace tallix {

// A conservative filter for rays refracted into a sphere. Such a ray starts
// within a hair of sphere S, so whatever it meets before S's far side lies
// within that hair of S too: its first hit is among the spheres that come
// that near S, provided it meets S. Those are few (the frame's core and its
// orbiters), and their exact tests run side by side, four spheres to a
// group, one lane each.
class NearSets {
public:
    explicit NearSets(const std::vector<PlacedSphere>& spheres);

    // How near (squared) to sphere `sphere` a ray must start for its set to
    // hold its first hit; negative: never.
    double within2(int sphere) const { return sets_[sphere].within2; }
    // The nearest hit of a ray that has refracted into sphere `entered`,
    // among the spheres of its set, as the search in scene order gives it;
    // false, with nothing found, when the ray does not meet `entered` (or
    // there are no four lanes here).
    bool nearestAmong(int entered, const Ray& ray, int& hitIndex, Vec4& hit) const;
    // nearestAmong for up to four rays that have refracted into the same
    // sphere, side by side, a ray to a lane: bit j set where ray j meets
    // `entered`, its nearest hit then in *hitIndex[j] and *hit[j] (which
    // may be written for the others too). The exit
    // from `entered` is found for all four at once; another sphere of the
    // set gets the exact test only where a bound cannot rule it out (the
    // ray's line passes it by). 0 where there
    // are no four lanes here. rays, hitIndex and hit hold four pointers;
    // past the count, the first ones again. Only for a sphere whose
    // within2 is not negative (its set is small).
    unsigned nearestAmongOfFour(int entered, const Ray* const* rays, int count, int* const* hitIndex,
                                Vec4* const* hit) const;

private:
    struct NearGroup {
        double inverse[16][4], matrix[16][4];
        double radius[4], cx[4], cy[4], cz[4];
        int sphere[4];  // -1: an empty lane
    };
    // A sphere of a set, tested against rays side by side.
    struct Member {
        double inverse[16], matrix[16];
        double radius, cx, cy, cz;  // in its own space, for the exact test
        // In the world, for the bound: the centre, the radius's square
        // (+inf where it has no finite bound) and the bound tree's margin.
        double wx, wy, wz, reach2, margin;
        int sphere;
    };
    // A sphere's own exact test, each value four times over: the lanes of
    // the rays into it, read from memory as they stand.
    struct OwnTest {
        double inverse[16][4], matrix[16][4], radius[4], cx[4], cy[4], cz[4];
        bool movedOnly;  // PlacedSphere::movedOnly
    };
    struct NearSet {
        int own = -1;              // its OwnTest
        int first = 0, count = 0;  // groups
        int firstMember = 0, memberCount = 0;
        double within2 = -1.0;
    };
    std::vector<NearSet> sets_;  // per sphere
    std::vector<NearGroup> groups_;
    std::vector<Member> members_;
    std::vector<OwnTest> ownTests_;
};

}  // namespace tallix
