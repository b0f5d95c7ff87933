#include "pulse_capture.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cstdio>
#include <vector>

#include "pulse_sources.h"
#include "tool_error.h"

namespace tallix {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kChannels = 2;
constexpr int kBytesPerFrame = kChannels * 2;
// Reads of 10 ms: a frame period is 25 ms.
constexpr long long kReadFrames = PulseCapture::kRate / 100;
constexpr auto kRetryEvery = std::chrono::milliseconds(500);
constexpr auto kSilenceStep = std::chrono::milliseconds(5);

pa_simple* openStream(const std::string& source, int* error) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, PulseCapture::kRate, kChannels};
    pa_buffer_attr attributes;
    attributes.maxlength = PulseCapture::kRate / 20 * kBytesPerFrame;  // 50 ms, two frames
    attributes.fragsize = static_cast<std::uint32_t>(kReadFrames * kBytesPerFrame);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    return pa_simple_new(nullptr, "tallix-live", PA_STREAM_RECORD, source.c_str(), "visualization", &spec, nullptr,
                         &attributes, error);
}

}  // namespace

PulseCapture::PulseCapture(const std::string& resolvedSource, const std::string& wanted)
    : wanted_(wanted), source_(resolvedSource) {
    int error = 0;
    stream_ = openStream(source_, &error);
    if (stream_ == nullptr) throw ToolError(1, "cannot capture '" + source_ + "': " + pa_strerror(error));
    connected_ = true;
    thread_ = std::thread([this] { run(); });
}

PulseCapture::~PulseCapture() {
    stopping_ = true;
    // A read returns within 10 ms while the server streams; one that does
    // not is left to the end of the process rather than waited for.
    for (int i = 0; i < 50 && !finished_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (finished_) {
        thread_.join();
        if (stream_ != nullptr) pa_simple_free(stream_);
    } else {
        thread_.detach();
    }
}

void PulseCapture::deliver(const short* interleaved, long long frames, double latencyMs) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        samples_.push(interleaved, frames, kChannels);
        latencyMs_ = latencyMs;
        readAt_ = Clock::now();
    }
    arrived_.notify_all();
}

bool PulseCapture::reconnect() {
    try {
        const ServerSources server = queryServerSources();
        const std::string source = chooseSource(server, wanted_);
        int error = 0;
        stream_ = openStream(source, &error);
        if (stream_ == nullptr) return false;
        source_ = source;
        return true;
    } catch (const ToolError&) {
        return false;
    }
}

void PulseCapture::run() {
    std::vector<short> buffer(static_cast<std::size_t>(kReadFrames * kChannels));
    Clock::time_point silentSince;
    Clock::time_point lastTry;
    long long silentPushed = 0;
    while (!stopping_) {
        if (stream_ != nullptr) {
            int error = 0;
            if (pa_simple_read(stream_, buffer.data(), buffer.size() * sizeof(short), &error) == 0) {
                const pa_usec_t latency = pa_simple_get_latency(stream_, &error);
                deliver(buffer.data(), kReadFrames, latency == static_cast<pa_usec_t>(-1) ? 0.0 : latency / 1000.0);
                continue;
            }
            pa_simple_free(stream_);
            stream_ = nullptr;
            std::fprintf(stderr, "tallix-live: lost the sound server (%s); showing silence until it is back\n",
                         pa_strerror(error));
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                connected_ = false;
            }
            silentSince = lastTry = Clock::now();
            silentPushed = 0;
            continue;
        }
        // The audio time runs on in silence, in steps far below a frame.
        std::this_thread::sleep_for(kSilenceStep);
        const Clock::time_point now = Clock::now();
        const long long due = std::chrono::duration_cast<std::chrono::microseconds>(now - silentSince).count() * kRate / 1000000;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            samples_.pushSilence(due - silentPushed);
            latencyMs_ = 0.0;
            readAt_ = now;
        }
        silentPushed = due;
        arrived_.notify_all();
        if (now - lastTry >= kRetryEvery) {
            lastTry = now;
            if (reconnect()) {
                const std::lock_guard<std::mutex> lock(mutex_);
                connected_ = true;
            }
        }
    }
    finished_ = true;
}

CaptureSnapshot PulseCapture::waitBeyond(long long seen, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, timeout, [&] { return samples_.total() > seen; });
    CaptureSnapshot snapshot;
    samples_.copyTo(snapshot.waveform);
    snapshot.total = samples_.total();
    snapshot.connected = connected_;
    snapshot.latencyMs =
        latencyMs_ + std::chrono::duration<double, std::milli>(Clock::now() - readAt_).count() * (connected_ ? 1 : 0);
    return snapshot;
}

}  // namespace tallix
