#include "frame/screen_color.h"

#include <algorithm>

namespace tallix {

std::uint8_t componentToByte(double value) {
    // Written so that NaN fails the first test.
    const double clamped = value > 0.0 ? (value < 1.0 ? value : 1.0) : 0.0;
    return static_cast<std::uint8_t>(static_cast<int>(clamped * 255.0));
}

ScreenColor screenColor(const Rgb& sample) {
    return {componentToByte(sample[0]), componentToByte(sample[2]), componentToByte(sample[1])};
}

void screenRowPixels(const Rgb* samples, int count, std::uint8_t* rgb) {
    for (int c = 0; c < count; ++c, rgb += 3) {
        const ScreenColor colour = screenColor(samples[c]);
        rgb[0] = colour.red;
        rgb[1] = colour.green;
        rgb[2] = colour.blue;
    }
}

std::vector<std::uint8_t> screenPixels(const Rgb* image, int width, int height, int block) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * block * 3;
    std::vector<std::uint8_t> pixels(rowBytes * height * block);
    for (int r = 0; r < height; ++r) {
        std::uint8_t* row = &pixels[static_cast<std::size_t>(r) * block * rowBytes];
        screenRowPixels(image + static_cast<std::size_t>(r) * width, width, row);
        // Widened in place from the right, so that no pixel is read after it is overwritten.
        for (int c = width - 1; block > 1 && c >= 0; --c) {
            for (int b = block - 1; b >= 0; --b) std::copy_n(row + c * 3, 3, row + (static_cast<std::size_t>(c) * block + b) * 3);
        }
        for (int b = 1; b < block; ++b) std::copy(row, row + rowBytes, row + b * rowBytes);
    }
    return pixels;
}

}  // namespace tallix
