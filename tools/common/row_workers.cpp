#include "tools/common/row_workers.h"

#include <algorithm>
#include <system_error>

#include "frame/screen_color.h"
#include "tools/common/tool_error.h"

namespace tallix {

int defaultThreadCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

RowWorkers::RowWorkers(int threads) {
    try {
        for (int part = 1; part < std::max(1, threads); ++part) helpers_.emplace_back([this, part] { helperLoop(part); });
    } catch (const std::system_error& error) {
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

void RowWorkers::helperLoop(int part) {
    long long seen = 0;
    for (;;) {
        const std::vector<RenderJob>* parts = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            start_.wait(lock, [&] { return closing_ || round_ != seen; });
            if (closing_) return;
            seen = round_;
            parts = parts_;
        }
        std::exception_ptr failure;
        try {
            tracePart((*parts)[part]);
        } catch (...) {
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

void RowWorkers::traceAll(const std::vector<RenderJob>& parts) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        parts_ = &parts;
        unfinished_ = static_cast<int>(helpers_.size());
        failure_ = nullptr;
        ++round_;
    }
    start_.notify_all();
    std::exception_ptr failure;
    try {
        tracePart(parts[0]);
    } catch (...) {
        failure = std::current_exception();
    }
    // The helpers read `parts` until they finish: wait for them even after a
    // failure here.
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return unfinished_ == 0; });
    if (!failure) failure = failure_;
    if (failure) std::rethrow_exception(failure);
}

void RowWorkers::tracePart(const RenderJob& part) {
    traceRows(part);
    if (rgb_ == nullptr) return;
    for (int y = part.firstRow; y < part.height; y += part.rowStep) {
        const std::size_t first = static_cast<std::size_t>(y) * part.width;
        screenRowPixels(part.image + first, part.width, rgb_ + first * 3);
    }
}

void RowWorkers::render(const Waveform& waveform, const OrbitAngles& angles, Rgb* image, const FrameSize& size,
                        std::uint8_t* rgb) {
    rgb_ = rgb;
    renderFrameSplit(waveform, angles, image, size, threads(),
                     [this](const std::vector<RenderJob>& parts) { traceAll(parts); });
}

}  // namespace tallix
