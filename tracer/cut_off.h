#pragma once

#include <cmath>

namespace tallix {

// A limit on a distance, tested on its square: sqrt(d2) > limit exactly when
// d2 > largestWithin, since the square root is correctly rounded and never
// decreases. The square root waits long for its result, once per hit.
class CutOff {
public:
    explicit CutOff(double limit) : limit_(limit) {
        if (!(limit >= 0.0 && limit * limit < 1e300)) return;  // NaN, negative, huge: test as it stands
        double t = limit * limit;
        while (std::sqrt(t) > limit) t = std::nextafter(t, 0.0);
        while (!(std::sqrt(std::nextafter(t, INFINITY)) > limit)) t = std::nextafter(t, INFINITY);
        largestWithin_ = t;
        bySquare_ = true;
    }

    // Whether sqrt(distance2) > limit, to the last bit.
    bool beyond(double distance2) const { return bySquare_ ? distance2 > largestWithin_ : std::sqrt(distance2) > limit_; }
    // beyond in each lane (math/lanes.h, math/lanes_avx.h).
    template <class L>
    typename L::Mask beyondLanes(L distance2) const {
        return bySquare_ ? distance2 > L::all(largestWithin_) : squareRoot(distance2) > L::all(limit_);
    }

private:
    double limit_;
    double largestWithin_ = 0.0;
    bool bySquare_ = false;
};

}  // namespace tallix
