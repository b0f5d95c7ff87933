#include "frame/detail_divisor.h"

#include <algorithm>

namespace tallix {

namespace {

// A frame's time at divisor `to`, from its time at divisor `from`.
double costAt(double ms, int from, int to) {
    const double ratio = static_cast<double>(from) / to;
    return ms * ratio * ratio;
}

}  // namespace

bool DetailDivisor::addSecond(const DetailSecond& second) {
    if (settling_) {
        settling_ = false;
        return false;
    }
    // Paused, hidden or stopped: nothing to go by.
    if (second.shown <= 0) return false;
    const double frameMs = second.busyMs / second.shown;
    const int due = second.shown + second.skipped;
    // More than one frame in ten skipped, and for want of time to draw them
    // (not a capture or a display that stalled).
    if (second.skipped * 10 > due && frameMs > kFitsShare * kFrameMs) {
        easySeconds_ = 0;
        if (divisor_ >= kMaxDivisor) return false;
        if (divisor_ == triedDivisor_) holdSeconds_ = std::min(2 * holdSeconds_, kMaxHoldSeconds);
        triedDivisor_ = 0;
        int next = divisor_ + 1;
        while (next < kMaxDivisor && costAt(frameMs, divisor_, next) > kFitsShare * kFrameMs) ++next;
        divisor_ = next;
        settling_ = true;
        return true;
    }
    const bool easy = divisor_ > 1 && second.skipped == 0 && costAt(frameMs, divisor_, divisor_ - 1) <= kEasyShare * kFrameMs;
    if (!easy) {
        easySeconds_ = 0;
        return false;
    }
    if (++easySeconds_ < holdSeconds_) return false;
    easySeconds_ = 0;
    divisor_ -= 1;
    triedDivisor_ = divisor_;
    settling_ = true;
    return true;
}

FrameSize dividedSize(const FrameSize& size, int divisor) {
    return FrameSize{std::max(1, size.width / divisor), std::max(1, size.height / divisor)};
}

}  // namespace tallix
