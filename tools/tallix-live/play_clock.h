#pragma once

#include <chrono>

namespace tallix {

// Where in a song the listener is: a sample frame at an instant, running on
// at the song's rate from there, or standing still. Whoever knows better (the
// sound server, the device's callback) sets it again; between those it runs
// smoothly, so that the frames follow an even clock rather than the steps in
// which the device takes its samples.
class PlayClock {
public:
    using Clock = std::chrono::steady_clock;

    explicit PlayClock(int rate) : rate_(rate) {}

    // `frame` is heard at `at`.
    void set(double frame, Clock::time_point at) {
        frame_ = frame;
        at_ = at;
    }
    // Stands still where it is at `at`, and runs on from there.
    void stop(Clock::time_point at) {
        frame_ = frameAt(at);
        at_ = at;
        running_ = false;
    }
    void run(Clock::time_point at) {
        if (running_) return;
        at_ = at;
        running_ = true;
    }
    bool running() const { return running_; }

    double frameAt(Clock::time_point at) const {
        if (!running_) return frame_;
        return frame_ + std::chrono::duration<double>(at - at_).count() * rate_;
    }

private:
    int rate_;
    double frame_ = 0.0;
    Clock::time_point at_ = Clock::now();
    bool running_ = true;
};

}  // namespace tallix
