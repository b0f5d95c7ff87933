#pragma once

#include <cstdint>

#include "scene/rgb.h"

namespace tallix {

// The plug-in's picture: 90 rows of 175 samples, row 0 at the top, shown on
// screen as 2x2 blocks of a 350x180 window.
inline constexpr int kImageWidth = 175;
inline constexpr int kImageHeight = 90;
inline constexpr int kBlockSize = 2;
inline constexpr int kWindowWidth = kImageWidth * kBlockSize;
inline constexpr int kWindowHeight = kImageHeight * kBlockSize;

void clearColorBuffer(Rgb* buffer, int sampleCount);

// FNV-1a 64 of the samples' doubles in memory order, each as its 8 bytes in
// little-endian order: equal checksums mean bit-identical pictures.
std::uint64_t colorBufferChecksum(const Rgb* buffer, int sampleCount);

}  // namespace tallix
