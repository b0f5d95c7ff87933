#pragma once

#include <memory>
#include <random>
#include <vector>

#include "scene/sphere.h"

namespace tallix {

// n spheres of radius 0.01 to 1.2 placed at random in a box about z = -4,
// as centres and radii for the bounds and as shapes for the exact test.
struct RandomSpheres {
    std::vector<Vec4> centres;
    std::vector<double> radii;
    std::vector<std::unique_ptr<Sphere>> spheres;

    RandomSpheres(int n, std::mt19937& rng) {
        std::uniform_real_distribution<double> coordinate(-3.0, 3.0), radius(0.01, 1.2);
        const MaterialProps props{"m", {}, {}, {}, 300, 0.5, 1.0, 0.0};
        for (int k = 0; k < n; ++k) {
            centres.push_back(Vec4::point(coordinate(rng), coordinate(rng), coordinate(rng) - 4.0));
            radii.push_back(radius(rng));
            spheres.push_back(std::make_unique<Sphere>(props, radii.back()));
            spheres.back()->transform(Mat4().translate(centres.back() - Vec4::point()));
        }
    }
};

}  // namespace tallix
