/*
 * Renders an image on several threads that claim bands of rows from a shared counter, the calling
 * thread working beside the helpers. render passes its job to traceAll, which publishes it under
 * mutex_, raises round_ to wake the helpers, traces bands itself and waits for unfinished_ to
 * reach 0. The helpers sleep between rounds until the destructor stops them. Calls to render must
 * not overlap, since they share the job, the counters and rgb_.
 */
#include "tools/common/row_workers.h"

#include <algorithm>
#include <system_error>

#include "frame/color_buffer.h"
#include "frame/screen_color.h"
#include "tools/common/tool_error.h"

namespace tallix {

int defaultThreadCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

RowWorkers::RowWorkers(int threads) {
    try {
        // Starts at 1 because the calling thread is one of the count: 4 threads mean 3 helpers,
        // and 1 or less means none.
        for (int part = 1; part < std::max(1, threads); ++part) helpers_.emplace_back([this] { helperLoop(); });
    } catch (const std::system_error& error) {
        // Destroying a joinable std::thread ends the program, so the helpers already started are
        // joined before the throw.
        stopHelpers();
        throw threadsUnavailable(threads, error);
    }
}

RowWorkers::~RowWorkers() { stopHelpers(); }

void RowWorkers::stopHelpers() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    start_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

void RowWorkers::helperLoop() {
    long long seen = 0;
    for (;;) {
        const RenderJob* job = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Comparing round numbers ignores spurious wake-ups and lets a helper that was not yet
            // waiting still see the new round.
            start_.wait(lock, [&] { return closing_ || round_ != seen; });
            if (closing_) return;
            seen = round_;
            job = job_;
        }
        std::exception_ptr failure;
        try {
            traceBands(*job);
        } catch (...) {
            // An exception leaving the thread would end the program, so it is kept for traceAll to
            // rethrow.
            failure = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (failure && !failure_) failure_ = failure;
            --unfinished_;
        }
        done_.notify_one();
    }
}

void RowWorkers::traceAll(const RenderJob& job) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        job_ = &job;
        nextRow_.store(0, std::memory_order_relaxed);
        unfinished_ = static_cast<int>(helpers_.size());
        failure_ = nullptr;
        ++round_;
    }
    start_.notify_all();
    std::exception_ptr failure;
    try {
        traceBands(job);
    } catch (...) {
        failure = std::current_exception();
    }
    // The helpers read `job` until they finish: wait for them even after a
    // failure here.
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return unfinished_ == 0; });
    // The calling thread's own failure comes before a helper's.
    if (!failure) failure = failure_;
    if (failure) std::rethrow_exception(failure);
}

void RowWorkers::traceBands(const RenderJob& job) {
    struct Steps : RowSteps {
        std::atomic<int>& nextRow;
        const RenderJob& job;
        std::uint8_t* rgb;
        int threads;
        Steps(std::atomic<int>& n, const RenderJob& j, std::uint8_t* r, int t)
            : nextRow(n), job(j), rgb(r), threads(t) {}
        Rgb* row(int y) const { return job.image + static_cast<std::size_t>(y) * job.width; }
        bool nextRows(int& first, int& end) override {
            // A failed exchange reloads first, so end is worked out afresh; a successful one gives
            // this thread alone the rows from first to end - 1.
            first = nextRow.load(std::memory_order_relaxed);
            do {
                if (first >= job.height) return false;
                const int left = job.height - first;
                // The band size changes once at most kBandRows rows per thread remain; min keeps
                // the band inside the image.
                end = first + std::min(left, left > threads * kBandRows ? kBandRows : kLastBandRows);
            } while (!nextRow.compare_exchange_weak(first, end, std::memory_order_relaxed));
            return true;
        }
        void before(int y) override { clearColorBuffer(row(y), job.width); }
        void after(int y) override {
            if (rgb != nullptr) screenRowPixels(row(y), job.width, rgb + static_cast<std::size_t>(y) * job.width * 3);
        }
    } steps(nextRow_, job, rgb_, threads());
    renderImageRows(job, steps);
}

void RowWorkers::render(const Waveform& waveform, const OrbitAngles& angles, Rgb* image, const FrameSize& size,
                        std::uint8_t* rgb) {
    // Set before traceAll locks mutex_, through which the helpers come to see it.
    rgb_ = rgb;
    renderFrameJob(waveform, angles, image, size, [this](const RenderJob& job) { traceAll(job); });
}

}  // namespace tallix
