/*
 * Checks how frames are chosen for a contact sheet, shrunk and laid out in a grid. Frames of known
 * colour go in through add, and compose gives back one picture whose size and single pixels are
 * then compared. Positions are worked out from kGap, so the checks hold for another gap width.
 */
#include <gtest/gtest.h>

#include <vector>

#include "contact_sheet.h"

namespace tallix {
namespace {

Picture filled(int width, int height, std::uint8_t value) {
    Picture p;
    p.width = width;
    p.height = height;
    // The cast comes first so that the whole product is computed in size_t and not in int.
    p.rgb.assign(static_cast<std::size_t>(width) * height * 3, value);
    return p;
}

// Twelve stretches of 400 frames have their middles at (2i + 1) * 400 / 24, rounded down: 16, 50,
// 83 and so on. With twelve frames or fewer, each is taken once.
TEST(ContactSheet, PicksTheMiddleOfEqualStretches) {
    const struct {
        long long count;
        std::vector<long long> frames;
    } cases[] = {
        {1, {0}},
        {5, {0, 1, 2, 3, 4}},
        {12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {24, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23}},
        {400, {16, 50, 83, 116, 150, 183, 216, 250, 283, 316, 350, 383}},
    };
    for (const auto& c : cases) EXPECT_EQ(evenlySpaced(c.count, 12), c.frames) << c.count;
}

TEST(ContactSheet, LaysTilesOutLeftToRightTopToBottom) {
    ContactSheet sheet(5);  // 4 columns, 2 rows, the last row short
    for (long long f = 0; f < 5; ++f) {
        ASSERT_TRUE(sheet.wants(f));
        sheet.add(f, filled(10, 6, static_cast<std::uint8_t>(100 + f)));
    }
    EXPECT_FALSE(sheet.wants(5));
    const Picture result = sheet.compose();
    const int gap = ContactSheet::kGap;
    ASSERT_EQ(result.width, 4 * 10 + 5 * gap);
    ASSERT_EQ(result.height, 2 * 6 + 3 * gap);
    const auto at = [&result](int x, int y) { return result.rgb[(static_cast<std::size_t>(y) * result.width + x) * 3]; };
    EXPECT_EQ(at(0, 0), 0x30);                          // the ground
    EXPECT_EQ(at(gap, gap), 100);                        // frame 0, top left
    EXPECT_EQ(at(gap + 3 * (10 + gap) + 9, gap), 103);   // frame 3, end of the first row
    EXPECT_EQ(at(gap, 2 * gap + 6 + 5), 104);            // frame 4 opens the second row
    EXPECT_EQ(at(gap + 10 + gap, 2 * gap + 6), 0x30);    // no sixth tile
}

TEST(ContactSheet, ShrinksLargeFramesByAveragingWholeBlocks) {
    Picture big = filled(1920, 1080, 0);
    // Six bytes are two pixels, so each 4x4 block holds eight reds of 200 and eight of 0, which
    // average to 100.
    for (std::size_t i = 0; i < big.rgb.size(); i += 6) big.rgb[i] = 200;  // every other pixel red 200
    const Picture tile = shrink(big, 4);
    EXPECT_EQ(tile.width, 480);
    EXPECT_EQ(tile.height, 270);
    EXPECT_EQ(tile.rgb[0], 100);
    EXPECT_EQ(tile.rgb[1], 0);

    ContactSheet sheet(1);
    sheet.add(0, big);
    EXPECT_EQ(sheet.compose().width, 480 + 2 * ContactSheet::kGap);
}

}  // namespace
}  // namespace tallix
