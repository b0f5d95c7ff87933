/*
 * Renders the planned frames and hands them to the caller in order, on one thread or several. With
 * several, run() prepares slots on the calling thread, WorkQueue passes them to the threads of
 * Workers, and renderOne() fills them in. Slots may finish in any order, but run() waits for the
 * oldest before delivering it. A worker's exception travels back through the queue and is thrown
 * again on the calling thread.
 */
#include "frame_scheduler.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "frame/color_buffer.h"
#include "frame/frame_clock.h"
#include "frame/screen_color.h"
#include "tools/common/tool_error.h"

namespace tallix {

namespace {

// Colour buffers in flight are width x height x 24 bytes each: 50 MB at
// 1920x1080, 200 MB at 3840x2160.
constexpr long long kColourBufferBudget = 2LL << 30;

// One frame in flight, owned by run(). Between push() and finished() it belongs to the worker that
// takes it; the calling thread reads the frame only after waitFor() has seen `done`.
struct Slot {
    Waveform waveform;
    OrbitAngles angles;
    RenderedFrame frame;
    bool done = false;
};

// The shared state of the workers and the thread that feeds them.
class WorkQueue {
public:
    void push(Slot* slot) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            pending_.push_back(slot);
        }
        wake_.notify_one();
    }

    // The next slot to render, or null once closed.
    Slot* take() {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return closed_ || !pending_.empty(); });
        // Closing wins over pending work: slots still queued are left unrendered, so that an early
        // stop is not held up by them.
        if (closed_) return nullptr;
        Slot* slot = pending_.front();
        pending_.pop_front();
        return slot;
    }

    void finished(Slot* slot, std::exception_ptr failure) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Set on failure too, or waitFor() would wait for ever. Setting it under the mutex
            // also makes the worker's writes to the frame visible to the thread that waits. The
            // first failure is the one kept.
            slot->done = true;
            if (failure && !failure_) failure_ = failure;
        }
        done_.notify_all();
    }

    void waitFor(const Slot* slot) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [slot] { return slot->done; });
        // The failure may come from a later frame than this one; it is thrown all the same, and
        // this frame is not delivered.
        if (failure_) std::rethrow_exception(failure_);
    }

    void close() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        wake_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Slot*> pending_;
    bool closed_ = false;
    std::exception_ptr failure_;
};

// Closes the queue and joins the workers however run() is left.
class Workers {
public:
    Workers(int count, WorkQueue& queue, const FramePlan& plan) : queue_(queue) {
        try {
            start(count, plan);
        } catch (const std::system_error& error) {
            // The destructor does not run when a constructor throws, so the threads already
            // started are joined here; destroying a joinable std::thread would end the program.
            stop();
            throw threadsUnavailable(count, error);
        }
    }

    ~Workers() { stop(); }

    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

private:
    void start(int count, const FramePlan& plan) {
        WorkQueue& queue = queue_;
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([&queue, &plan] {
                // One colour buffer for each worker, reused from frame to frame, so that memory
                // use follows the number of jobs and not the slots in flight.
                std::vector<Rgb> image;
                while (Slot* slot = queue.take()) {
                    std::exception_ptr failure;
                    try {
                        renderOne(slot->waveform, slot->angles, plan, image, slot->frame);
                    } catch (...) {
                        failure = std::current_exception();
                    }
                    queue.finished(slot, failure);
                }
            });
        }
    }

    void stop() {
        // Closed before joining, since idle workers sleep in take() until then. A worker in the
        // middle of a frame finishes it first.
        queue_.close();
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }

    WorkQueue& queue_;
    std::vector<std::thread> threads_;
};

}  // namespace

void renderOne(const Waveform& waveform, const OrbitAngles& angles, const FramePlan& plan, std::vector<Rgb>& image,
               RenderedFrame& out) {
    const int samples = plan.size.width * plan.size.height;
    image.resize(static_cast<std::size_t>(samples));
    renderFrame(waveform, angles, image.data(), plan.size);
    // The checksum is taken from the colour buffer, before conversion to screen pixels, so it does
    // not depend on `block`.
    out.checksum = colorBufferChecksum(image.data(), samples);
    if (plan.block > 0) {
        out.picture.width = plan.size.width * plan.block;
        out.picture.height = plan.size.height * plan.block;
        out.picture.rgb = screenPixels(image.data(), plan.size.width, plan.size.height, plan.block);
    }
}

FrameScheduler::FrameScheduler(int jobs) : jobs_(std::max(1, jobs)) {}

int FrameScheduler::jobsFor(int jobs, const FrameSize& size) {
    const long long bufferBytes = static_cast<long long>(size.width) * size.height * static_cast<long long>(sizeof(Rgb));
    // At 24 bytes a sample, 3840x2160 takes 199065600 bytes, and 10 such buffers fit the budget. A
    // buffer larger than the whole budget still gets one job.
    const long long fit = std::max(1LL, kColourBufferBudget / std::max(1LL, bufferBytes));
    return static_cast<int>(std::clamp<long long>(jobs, 1, fit));
}

bool FrameScheduler::run(const FramePlan& plan, WaveformSource& source, const Deliver& deliver, const StopCheck& stop) {
    FrameClock clock;
    const int jobs = jobsFor(jobs_, plan.size);

    if (jobs == 1) {
        // A single slot serves all frames here, so `deliver` must copy whatever it wants to keep
        // of a frame.
        auto slot = std::make_unique<Slot>();
        std::vector<Rgb> image;
        for (const long long position : plan.positions) {
            if (stop()) return false;
            const long long index = plan.first + position;
            source.waveformAt(index, slot->waveform);
            slot->frame.position = position;
            slot->frame.index = index;
            renderOne(slot->waveform, clock.anglesOf(index), plan, image, slot->frame);
            deliver(slot->frame);
        }
        return true;
    }

    // A window of frames in flight, twice the jobs, so that the workers stay
    // busy while the calling thread writes the oldest one out.
    const std::size_t window = static_cast<std::size_t>(2 * jobs);
    WorkQueue queue;
    std::deque<std::unique_ptr<Slot>> inFlight;
    // Declared after the queue and the slots, so it is destroyed first: on a return or an
    // exception the workers are joined before the memory they use goes away.
    const Workers workers(jobs, queue, plan);
    std::size_t next = 0;
    for (;;) {
        while (inFlight.size() < window && next < plan.positions.size()) {
            auto slot = std::make_unique<Slot>();
            const long long position = plan.positions[next++];
            const long long index = plan.first + position;
            // Waveform and angles are worked out before the push, because a worker may take the
            // slot at once.
            source.waveformAt(index, slot->waveform);
            slot->angles = clock.anglesOf(index);
            slot->frame.position = position;
            slot->frame.index = index;
            queue.push(slot.get());
            inFlight.push_back(std::move(slot));
        }
        if (inFlight.empty()) return true;
        // Waits for the oldest slot even if later ones are done, which keeps delivery in order.
        // Removing it then makes room for one more frame in the window.
        queue.waitFor(inFlight.front().get());
        deliver(inFlight.front()->frame);
        inFlight.pop_front();
        if (stop()) return false;
    }
}

}  // namespace tallix
