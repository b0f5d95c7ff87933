#pragma once

#include <chrono>
#include <string>

namespace tallix {

// The one-line bar on standard error: frames done and total, frames per
// second and the time left. Drawn only when `enabled` (the caller passes
// whether standard error is a terminal and --quiet is off), at most ten
// times a second.
class Progress {
public:
    Progress(long long total, bool enabled);

    void update(long long done);
    // Ends the line (a finished run shows its final state), so that the
    // next message starts on a line of its own.
    void finish();

    // The text of the bar, `done` of `total` frames `elapsed` seconds in, in
    // fewer than `columns` characters: the bar shrinks, then goes, then the
    // figures are cut, so that the line never wraps.
    static std::string line(long long done, long long total, double elapsed, int columns = 80);

private:
    using Clock = std::chrono::steady_clock;

    void draw(long long done);

    long long total_;
    bool enabled_;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
    long long done_ = 0;
    long long drawnDone_ = -1;  // what the bar on screen shows
    bool drawn_ = false;
};

}  // namespace tallix
