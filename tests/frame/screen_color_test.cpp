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

TEST(ScreenColor, EachSampleIsABlock) {
    std::vector<Rgb> image(175 * 90, Rgb{0, 0, 0});
    image[0] = {1, 0, 0};
    image[89 * 175 + 174] = {0, 0, 1};
    const std::vector<std::uint8_t> pixels = screenPixels(image.data(), 175, 90, 2);
    ASSERT_EQ(pixels.size(), 350u * 180 * 3);
    auto at = [&](int x, int y) { return &pixels[(y * 350 + x) * 3]; };
    for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) EXPECT_EQ(at(x, y)[0], 255);
    EXPECT_EQ(at(2, 0)[0], 0);
    EXPECT_EQ(at(0, 2)[0], 0);
    for (auto [x, y] : {std::pair{348, 178}, {349, 178}, {348, 179}, {349, 179}}) EXPECT_EQ(at(x, y)[1], 255);
    EXPECT_EQ(at(347, 179)[1], 0);
}

TEST(ScreenColor, EveryPixelIsItsSamplesColourAtEveryBlockSize) {
    const int width = 7, height = 5;
    std::vector<Rgb> image;
    for (int i = 0; i < width * height; ++i) image.push_back({i / 35.0, 1.0 - i / 35.0, (i % 3) / 2.0});
    for (const int block : {1, 2, 3}) {
        const std::vector<std::uint8_t> pixels = screenPixels(image.data(), width, height, block);
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width * block * height * block * 3));
        for (int y = 0; y < height * block; ++y) {
            for (int x = 0; x < width * block; ++x) {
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
