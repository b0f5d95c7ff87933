#pragma once

#include <vector>

#include "tools/common/picture.h"

namespace tallix {

// A grid of evenly spaced frames of a render, for a quick look and for the
// README: up to kColumns x kRows tiles, left to right, top to bottom, on a
// dark grey ground. Large frames are shrunk by a whole factor (averaging
// blocks of pixels) so that a tile is at most kMaxTileWidth wide.
class ContactSheet {
public:
    static constexpr int kColumns = 4;
    static constexpr int kRows = 3;
    static constexpr int kGap = 4;
    static constexpr int kMaxTileWidth = 480;

    explicit ContactSheet(long long frameCount);

    // The frames it shows (positions in the render, from 0), ascending.
    const std::vector<long long>& frames() const { return frames_; }
    bool wants(long long frame) const;
    void add(long long frame, const Picture& picture);

    Picture compose() const;

private:
    std::vector<long long> frames_;
    std::vector<Picture> tiles_;
};

// `picks` positions spread evenly over `count` frames: the middle of each of
// `picks` equal stretches (all frames when there are no more than `picks`).
std::vector<long long> evenlySpaced(long long count, int picks);

// Averages each factor x factor block into one pixel (a partial block at the
// right or bottom edge is dropped).
Picture shrink(const Picture& picture, int factor);

}  // namespace tallix
