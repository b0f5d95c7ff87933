#include "tracer/ray_bundle.h"

#include <cmath>

namespace tallix {

RayBundles::RayBundles(const std::vector<Vec4>& centres, const std::vector<double>& radii, bool fourLanes)
    : count_(static_cast<int>(centres.size())), fourLanes_(fourLanes) {
    if (count_ > 64) {
        count_ = 0, alwaysKept_ = ~std::uint64_t{0};  // not covered: every sphere is kept
        return;
    }
    for (int k = 0; k < count_; ++k) {
        const Vec4& c = centres[k];
        const double r = radii[k];
        const double scale = 1.0 + std::sqrt(dot(c, c)) + std::fabs(r);
        if (!(r > 0.0) || !std::isfinite(scale)) alwaysKept_ |= std::uint64_t{1} << k;
        cx_.push_back(c.x), cy_.push_back(c.y), cz_.push_back(c.z), r_.push_back(r), scale_.push_back(scale);
    }
    while (cx_.size() % 4 != 0) cx_.push_back(0), cy_.push_back(0), cz_.push_back(0), r_.push_back(0), scale_.push_back(0);
}

std::uint64_t RayBundles::mayMeet(const Ray* const* rays, int count) const {
    const std::uint64_t all = count_ >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count_) - 1;
    if (count <= 0) return 0;
    // The first ray's origin is the centre; the axis the directions' sum.
    const Vec4& centre = rays[0]->origin;
    double ax = 0.0, ay = 0.0, az = 0.0, reach2 = 0.0;
    for (int j = 0; j < count; ++j) {
        const Ray& ray = *rays[j];
        ax += ray.direction.x, ay += ray.direction.y, az += ray.direction.z;
        const Vec4 off = ray.origin - centre;
        const double d2 = dot(off, off);
        reach2 = d2 <= reach2 ? reach2 : d2;  // NaN is kept
    }
    const Vec4 axis = unitByReciprocal(Vec4::direction(ax, ay, az));
    double cosine = 1.0;
    // The directions are of unit length to within far less than the
    // margins below.
    for (int j = 0; j < count; ++j) {
        const double c = dot(rays[j]->direction, axis);
        cosine = c >= cosine ? cosine : c;
    }
    Bundle b;
    b.ox = centre.x, b.oy = centre.y, b.oz = centre.z;
    b.reach = std::sqrt(reach2) * (1.0 + 1e-9);
    b.ax = axis.x, b.ay = axis.y, b.az = axis.z;
    b.cosine = cosine - 1e-9;
    b.sine = std::sqrt(1.0 - cosine * cosine) + 1e-9;
    b.scale = 1.0 + std::sqrt(dot(centre, centre)) + b.reach;
    // NaN fails these as well.
    if (!(cosine >= kWidestCosine) || !(cosine <= 1.0 + 1e-9) || !std::isfinite(b.scale) ||
        !std::isfinite(axis.x + axis.y + axis.z))
        return all;
    return mayMeet(b);
}

std::uint64_t RayBundles::mayBlockWayTo(const Vec4& light, const Vec4& centre, double reach) const {
    const std::uint64_t all = count_ >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count_) - 1;
    // Every shadow ray runs from its point through the light: seen from
    // the light, within asin(reach / distance) of the way to the centre.
    // Its start lies up to 1e-4 of its way further on.
    const Vec4 way = light - centre;
    const double distance = std::sqrt(dot(way, way));
    const double sine = reach / distance;
    const Vec4 axis = unitByReciprocal(way);
    Bundle b;
    b.ox = centre.x, b.oy = centre.y, b.oz = centre.z;
    b.reach = (reach + 1e-4 * (distance + reach)) * (1.0 + 1e-9);
    b.ax = axis.x, b.ay = axis.y, b.az = axis.z;
    b.cosine = std::sqrt(1.0 - sine * sine) - 1e-9;
    b.sine = sine + 1e-9;
    b.scale = 1.0 + std::sqrt(dot(centre, centre)) + b.reach;
    // NaN fails these as well.
    if (!(b.cosine >= kWidestCosine) || !std::isfinite(b.scale) || !std::isfinite(distance) ||
        !std::isfinite(axis.x + axis.y + axis.z) || !(sine >= 0.0))
        return all;
    return mayMeet(b);
}

std::uint64_t RayBundles::mayMeet(Bundle& b) const {
    b.cosine2 = b.cosine * b.cosine * (1.0 - 1e-9);
    const std::uint64_t all = count_ >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count_) - 1;
    const std::uint64_t ruledOut = fourLanes_ ? ruledOutFour(b) : ruledOutTwo(b);
    return (~ruledOut & all) | alwaysKept_;
}

std::uint64_t RayBundles::ruledOutTwo(const Bundle& b) const {
    std::uint64_t ruledOut = 0;
    for (int k = 0; k < count_; k += 2)
        ruledOut |= static_cast<std::uint64_t>(bits(bundleRulesOut(b, Lane2::load(&cx_[k]), Lane2::load(&cy_[k]),
                                                                   Lane2::load(&cz_[k]), Lane2::load(&r_[k]),
                                                                   Lane2::load(&scale_[k]))))
                    << k;
    return ruledOut;
}

}  // namespace tallix
