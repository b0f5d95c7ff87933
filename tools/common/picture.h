#pragma once

#include <cstdint>
#include <vector>

namespace tallix {

// A finished picture as it appears on screen: 8-bit RGB, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // width x height x 3 bytes
};

}  // namespace tallix
