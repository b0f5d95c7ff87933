#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "frame/frame_driver.h"

namespace tallix {

// Frames traced with their rows split across a fixed set of threads, for a
// picture that must be ready within one frame period. The rows go in bands
// to whichever thread is free first, the calling thread among them, so that
// a thread slowed by the rest of the machine takes fewer and none waits long
// for the slowest. The threads live as long as the object, so a frame costs
// no thread start.
class RowWorkers {
public:
    // Rows a band: the height of PrimaryTiles' blocks, so that a band's
    // tiles are worked out as the whole image's would be. The frame's last
    // rows, a band's worth for each thread, go in bands of kLastBandRows, so
    // that the others do not wait long for the thread with the last band.
    static constexpr int kBandRows = 32;
    static constexpr int kLastBandRows = 8;

    // Throws ToolError when the system will not start the threads.
    explicit RowWorkers(int threads);
    ~RowWorkers();
    RowWorkers(const RowWorkers&) = delete;
    RowWorkers& operator=(const RowWorkers&) = delete;

    int threads() const { return static_cast<int>(helpers_.size()) + 1; }

    // renderFrame on every thread: the same image for any count. With `rgb`
    // (room for size.width x size.height x 3 bytes), each row is also turned
    // into the screen's pixels (screenRowPixels) just after it is traced.
    void render(const Waveform& waveform, const OrbitAngles& angles, Rgb* image, const FrameSize& size,
                std::uint8_t* rgb = nullptr);

private:
    void stopHelpers();
    void helperLoop();
    void traceAll(const RenderJob& job);
    void traceBands(const RenderJob& job);

    std::mutex mutex_;
    std::condition_variable start_;
    std::condition_variable done_;
    const RenderJob* job_ = nullptr;
    std::uint8_t* rgb_ = nullptr;  // the frame's pixels, or null
    std::atomic<int> nextRow_{0};  // where the next free thread's band begins
    long long round_ = 0;    // bumped once per frame handed out
    int unfinished_ = 0;     // helpers still tracing this round
    bool closing_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> helpers_;
};

// Every core the machine reports, at least 1.
int defaultThreadCount();

}  // namespace tallix
