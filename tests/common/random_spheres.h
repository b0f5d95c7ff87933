#pragma once

#include <memory>
#include <random>
#include <vector>

#include "scene/sphere.h"

namespace tallix {

// n spheres of radius 0.01 to 1.2 placed at random in a box about z = -4,
// as centres and radii for the bounds and as shapes for the exact test.
// With `perCluster` above 1, consecutive spheres come in clusters of that
// many small ones close together, as the frame's stacks of beads.
struct RandomSpheres {
    std::vector<Vec4> centres;
    std::vector<double> radii;
    std::vector<std::unique_ptr<Sphere>> spheres;

    RandomSpheres(int n, std::mt19937& rng, int perCluster = 1) {
        std::uniform_real_distribution<double> coordinate(-3.0, 3.0), radius(0.01, 1.2), near(-0.4, 0.4),
            small(0.01, 0.25);
        const MaterialProps props{"m", {}, {}, {}, 300, 0.5, 1.0, 0.0};
        Vec4 cluster;
        for (int k = 0; k < n; ++k) {
            const Vec4 spot = Vec4::point(coordinate(rng), coordinate(rng), coordinate(rng) - 4.0);
            if (k % perCluster == 0) cluster = spot;
            const bool alone = perCluster <= 1;
            centres.push_back(alone ? spot : Vec4::point(cluster.x + near(rng), cluster.y + near(rng), cluster.z + near(rng)));
            radii.push_back(alone ? radius(rng) : small(rng));
            spheres.push_back(std::make_unique<Sphere>(props, radii.back()));
            spheres.back()->transform(Mat4().translate(centres.back() - Vec4::point()));
        }
    }
};

}  // namespace tallix
