#pragma once

#include "frame/frame_driver.h"

namespace tallix {

// One second of a detail mode's frames, all drawn at the same divisor: how
// many were shown, how many fell due while one was being drawn and were
// skipped, and the time spent drawing the ones shown.
struct DetailSecond {
    int shown = 0;
    int skipped = 0;
    double busyMs = 0.0;
};

// Which whole number the window's size is divided by for the detail mode
// (the picture then shown enlarged as many times, crisp): 1 while the
// frames keep up; a larger one when they do not, in place of skipping half
// of them; one smaller again when the frames drawn would keep up easily at
// it. Decided once a second from that second's frames. The cost of a frame
// is taken to go with its pixels, so as the square of the divisor.
//
// Hysteresis, so that it never swings every second: a divisor is given up
// for a smaller one only after kHoldSeconds easy seconds in a row, each
// leaving room to spare at the smaller one; a smaller one that then fails
// doubles the seconds wanted before it is tried again. The second after a
// change holds frames of both and is passed over, as is the first one,
// which holds the start.
//
// The page keeps a copy of these rules in web/detail-divisor.js; both are
// held to the table in tests/data/detail-divisor.txt.
class DetailDivisor {
public:
    static constexpr int kMaxDivisor = 8;
    static constexpr double kFrameMs = 25.0;     // 40 frames a second
    static constexpr double kFitsShare = 0.8;    // of a frame's time, when picking a larger divisor
    static constexpr double kEasyShare = 0.6;    // of a frame's time, before going back to a smaller one
    static constexpr int kHoldSeconds = 5;
    static constexpr int kMaxHoldSeconds = 60;

    int divisor() const { return divisor_; }

    // Takes the frames of the second gone; true when divisor() changed.
    bool addSecond(const DetailSecond& second);

    // A new window size or the detail mode turned on: the whole size first.
    void reset() { *this = DetailDivisor{}; }

private:
    int divisor_ = 1;
    bool settling_ = true;
    int easySeconds_ = 0;
    int holdSeconds_ = kHoldSeconds;
    int triedDivisor_ = 0;  // the divisor last stepped down to, until it fails or is left
};

// The size traced at `divisor`: the window's size divided by it, rounded
// down, at least 1x1.
FrameSize dividedSize(const FrameSize& size, int divisor);

}  // namespace tallix
