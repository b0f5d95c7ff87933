/*
 * Checks the way from traced samples to screen bytes at three levels: one component, one row and a
 * whole enlarged picture. The single-sample conversion is pinned to fixed numbers first, then
 * serves as the reference for the row and picture conversions. A change to rounding or channel
 * order therefore has to be made in all of them together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "frame/screen_color.h"

namespace tallix {
namespace {

TEST(ScreenColor, ComponentToByte) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int byte;
    } cases[] = {{1.0, 255}, {0.5, 127}, {0.999, 254}, {0.0, 0}, {-0.0, 0},
                 // Out of range: clamped first, NaN taken as 0.
                 {1.5, 255}, {-0.3, 0}, {nan, 0}, {inf, 255}, {-inf, 0}};
    // The product with 255 is truncated, not rounded: 0.5 gives 127.5 and so 127, 0.999 gives
    // 254.745 and so 254.
    for (const Case& c : cases) EXPECT_EQ(componentToByte(c.value), c.byte) << c.value;
}

TEST(ScreenColor, SecondAndThirdComponentsShowAsBlueAndGreen) {
    struct Case {
        Rgb sample;
        int red, green, blue;
    } cases[] = {{{1, 0, 0}, 255, 0, 0}, {{0, 1, 0}, 0, 0, 255}, {{0, 0, 1}, 0, 255, 0}, {{0.5, 0.5, 0.5}, 127, 127, 127}};
    for (const Case& c : cases) {
        const ScreenColor colour = screenColor(c.sample);
        EXPECT_EQ(colour.red, c.red);
        EXPECT_EQ(colour.green, c.green);
        EXPECT_EQ(colour.blue, c.blue);
    }
}

// A row is converted many components at a time: each pixel is still its
// sample's screenColor, out-of-range and NaN components included, wherever
// it falls in the row and however long the row is.
TEST(ScreenColor, RowPixelsAreEachSamplesColour) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // With 13 values and a stride of 3, which shares no factor with 13, the 37-sample row puts
    // every value in each of the three components.
    const double values[] = {0.5, 1.0, nan, -0.0, 0.999, 1.5, -0.3, inf, -inf, 0.0, 0.25, 1e-300, 0.7};
    for (int count : {1, 2, 3, 5, 8, 11, 37}) {
        std::vector<Rgb> row;
        for (int c = 0; c < count; ++c)
            row.push_back({values[(3 * c) % 13], values[(3 * c + 1 + count) % 13], values[(3 * c + 2) % 13]});
        // One byte more than the row needs, filled with a marker that shows a write past the end.
        std::vector<std::uint8_t> rgb(3 * count + 1, 0xAB);
        screenRowPixels(row.data(), count, rgb.data());
        for (int c = 0; c < count; ++c) {
            const ScreenColor colour = screenColor(row[c]);
            EXPECT_EQ(rgb[3 * c], colour.red) << count << ": " << c;
            EXPECT_EQ(rgb[3 * c + 1], colour.green) << count << ": " << c;
            EXPECT_EQ(rgb[3 * c + 2], colour.blue) << count << ": " << c;
        }
        EXPECT_EQ(rgb[3 * count], 0xAB) << count;  // nothing past the row
    }
}

TEST(ScreenColor, EveryPixelIsItsSamplesColourAtEveryBlockSize) {
    const struct {
        int width, height, block;
    } cases[] = {{7, 5, 1}, {7, 5, 2}, {7, 5, 3}, {175, 90, 2}};
    for (const auto& c : cases) {
        const int width = c.width, height = c.height, block = c.block;
        std::vector<Rgb> image;
        const int samples = width * height;
        // One component rises, one falls and one cycles through 0, 0.5 and 1, so neighbouring
        // samples differ and a pixel taken from the wrong place shows up.
        for (int i = 0; i < samples; ++i)
            image.push_back({static_cast<double>(i) / samples, 1.0 - static_cast<double>(i) / samples, (i % 3) / 2.0});
        const std::vector<std::uint8_t> pixels = screenPixels(image.data(), width, height, block);
        // Rows are packed without padding: 7 x 5 samples at block 2 give 14 x 10 pixels, 420
        // bytes.
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width * block * height * block * 3));
        for (int y = 0; y < height * block; ++y) {
            for (int x = 0; x < width * block; ++x) {
                // Integer division maps a block of pixels back to its sample: at width 7 and block
                // 2, pixel (5, 3) belongs to sample 1 x 7 + 2 = 9.
                const ScreenColor colour = screenColor(image[(y / block) * width + x / block]);
                const std::uint8_t* px = &pixels[(static_cast<std::size_t>(y) * width * block + x) * 3];
                ASSERT_EQ(px[0], colour.red) << block << ": " << x << "," << y;
                ASSERT_EQ(px[1], colour.green) << block << ": " << x << "," << y;
                ASSERT_EQ(px[2], colour.blue) << block << ": " << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace tallix
