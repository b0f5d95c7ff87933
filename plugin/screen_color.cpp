/*
 * Turns colour samples into display bytes: each component is clamped and scaled to 0..255, and a
 * whole image can be expanded so that every sample fills a square of block x block pixels.
 */
#include "plugin/screen_color.h"

#include <algorithm>

namespace tallix {

std::uint8_t componentToByte(double value) {
    // Written so that NaN fails the first test.
    const double clamped = value > 0.0 ? (value < 1.0 ? value : 1.0) : 0.0;
    // Truncates, never rounds up: 0.5 gives 127.5 and so 127, and even 0.999 gives 254.
    return static_cast<std::uint8_t>(static_cast<int>(clamped * 255.0));
}

ScreenColor screenColor(const Rgb& sample) {
    return {componentToByte(sample[0]), componentToByte(sample[2]), componentToByte(sample[1])};
}

std::vector<std::uint8_t> screenPixels(const Rgb* image, int width, int height, int block) {
    // Rows are packed without padding: 175 samples at block 2 take 175 * 2 * 3 = 1050 bytes.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * block * 3;
    std::vector<std::uint8_t> pixels(rowBytes * height * block);
    for (int r = 0; r < height; ++r) {
        std::uint8_t* row = &pixels[static_cast<std::size_t>(r) * block * rowBytes];
        for (int c = 0; c < width; ++c) {
            const ScreenColor colour = screenColor(image[static_cast<std::size_t>(r) * width + c]);
            for (int b = 0; b < block; ++b) {
                std::uint8_t* px = row + (static_cast<std::size_t>(c) * block + b) * 3;
                px[0] = colour.red;
                px[1] = colour.green;
                px[2] = colour.blue;
            }
        }
        for (int b = 1; b < block; ++b) std::copy(row, row + rowBytes, row + b * rowBytes);
    }
    return pixels;
}

}  // namespace tallix
