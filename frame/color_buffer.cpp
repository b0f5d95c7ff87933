#include "frame/color_buffer.h"

#include <cstring>

namespace tallix {

void clearColorBuffer(Rgb* buffer, int sampleCount) {
    // Eight samples a turn: twelve 16-byte stores to each test of the loop.
#pragma GCC unroll 8
    for (int i = 0; i < sampleCount; ++i) buffer[i] = {0.0, 0.0, 0.0};
}

std::uint64_t colorBufferChecksum(const Rgb* buffer, int sampleCount) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (int i = 0; i < sampleCount; ++i) {
        for (double component : buffer[i]) {
            std::uint64_t bits;
            std::memcpy(&bits, &component, sizeof bits);
            for (int b = 0; b < 8; ++b) {
                hash ^= (bits >> (8 * b)) & 0xffU;
                hash *= 0x100000001b3ULL;
            }
        }
    }
    return hash;
}

}  // namespace tallix
