#pragma once

#include <cstdint>
#include <vector>

#include "scene/rgb.h"

namespace tallix {

struct ScreenColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// x255, truncated toward zero. Out-of-range components are clamped to 0..1
// first and NaN taken as 0, so the integer conversion always has a value in range.
std::uint8_t componentToByte(double value);

// The colour a sample shows on screen. The plug-in has always shown component
// 1 as blue and component 2 as green; the pictures keep that look.
ScreenColor screenColor(const Rgb& sample);

// `count` samples as 8-bit RGB, three bytes each, at `rgb`.
void screenRowPixels(const Rgb* samples, int count, std::uint8_t* rgb);
// screenRowPixels of the row's whole eights of samples, in AVX lanes
// (screen_color_avx.cpp; only where fourLanesAvailable()): how many it did.
int screenPixelsOfFour(const Rgb* samples, int count, std::uint8_t* rgb);

// The picture as 8-bit RGB rows, top row first, each sample a block x block square.
std::vector<std::uint8_t> screenPixels(const Rgb* image, int width, int height, int block);

}  // namespace tallix
