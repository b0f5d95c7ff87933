/*
 * Picks evenly spaced frames of a render, shrinks them and lays them out as a grid in one picture.
 * The constructor fixes the frame numbers, and tiles_ runs parallel to them, so add() can find a
 * picture's tile by its frame number in whatever order pictures come. compose() then sizes the
 * cells by the largest tile and copies the tiles in.
 */
#include "contact_sheet.h"

#include <algorithm>
#include <cstdint>

namespace tallix {

namespace {

constexpr std::uint8_t kGround = 0x30;

}  // namespace

std::vector<long long> evenlySpaced(long long count, int picks) {
    std::vector<long long> frames;
    if (count <= picks) {
        for (long long i = 0; i < count; ++i) frames.push_back(i);
        return frames;
    }
    // The middle of stretch i, in whole numbers: 100 frames and 12 picks give 4 for i = 0 and 95
    // for i = 11. With more frames than picks the results are distinct and ascending, which the
    // binary searches below rely on.
    for (int i = 0; i < picks; ++i) frames.push_back((2 * i + 1) * count / (2LL * picks));
    return frames;
}

Picture shrink(const Picture& picture, int factor) {
    if (factor <= 1) return picture;
    Picture small;
    small.width = std::max(1, picture.width / factor);
    small.height = std::max(1, picture.height / factor);
    small.rgb.resize(static_cast<std::size_t>(small.width) * small.height * 3);
    // A picture narrower or lower than the factor still yields one pixel; the block is cut to the
    // picture so that the sums stay inside it.
    const int bw = std::min(factor, picture.width);
    const int bh = std::min(factor, picture.height);
    for (int y = 0; y < small.height; ++y) {
        for (int x = 0; x < small.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < bh; ++dy) {
                    for (int dx = 0; dx < bw; ++dx) {
                        sum += picture.rgb[(static_cast<std::size_t>(y * factor + dy) * picture.width + x * factor + dx) * 3 + c];
                    }
                }
                small.rgb[(static_cast<std::size_t>(y) * small.width + x) * 3 + c] = static_cast<std::uint8_t>(sum / (bw * bh));
            }
        }
    }
    return small;
}

ContactSheet::ContactSheet(long long frameCount)
    : frames_(evenlySpaced(frameCount, kColumns * kRows)), tiles_(frames_.size()) {}

bool ContactSheet::wants(long long frame) const { return std::binary_search(frames_.begin(), frames_.end(), frame); }

void ContactSheet::add(long long frame, const Picture& picture) {
    const auto at = std::lower_bound(frames_.begin(), frames_.end(), frame);
    if (at == frames_.end() || *at != frame) return;
    // Rounded up so that the tile fits: 1920 wide gives factor 4 and a tile of 480, while 481
    // gives factor 2 and a tile of 240.
    const int factor = (picture.width + kMaxTileWidth - 1) / kMaxTileWidth;
    tiles_[static_cast<std::size_t>(at - frames_.begin())] = shrink(picture, factor);
}

Picture ContactSheet::compose() const {
    int tileWidth = 0;
    int tileHeight = 0;
    for (const Picture& tile : tiles_) {
        tileWidth = std::max(tileWidth, tile.width);
        tileHeight = std::max(tileHeight, tile.height);
    }
    const int count = static_cast<int>(tiles_.size());
    const int columns = std::min(count, kColumns);
    // Five tiles make four columns and two rows. No tiles make no columns, which must not be
    // divided by.
    const int rows = columns > 0 ? (count + columns - 1) / columns : 0;

    Picture sheet;
    sheet.width = columns * tileWidth + (columns + 1) * kGap;
    sheet.height = rows * tileHeight + (rows + 1) * kGap;
    sheet.rgb.assign(static_cast<std::size_t>(sheet.width) * sheet.height * 3, kGround);
    for (int i = 0; i < count; ++i) {
        const Picture& tile = tiles_[static_cast<std::size_t>(i)];
        const int left = kGap + (i % columns) * (tileWidth + kGap);
        const int top = kGap + (i / columns) * (tileHeight + kGap);
        // A tile smaller than its cell sits at the top left with ground around it; one that was
        // never added has no rows and leaves its cell grey.
        for (int y = 0; y < tile.height; ++y) {
            std::copy_n(tile.rgb.begin() + static_cast<std::ptrdiff_t>(y) * tile.width * 3, tile.width * 3,
                        sheet.rgb.begin() + (static_cast<std::ptrdiff_t>(top + y) * sheet.width + left) * 3);
        }
    }
    return sheet;
}

}  // namespace tallix
