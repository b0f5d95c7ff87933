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

private:
    struct NearGroup {
        double inverse[16][4], matrix[16][4];
        double radius[4], cx[4], cy[4], cz[4];
        int sphere[4];  // -1: an empty lane
    };
    struct NearSet {
        int first = 0, count = 0;  // groups
        double within2 = -1.0;
    };
    std::vector<NearSet> sets_;  // per sphere
    std::vector<NearGroup> groups_;
};

}  // namespace tallix
