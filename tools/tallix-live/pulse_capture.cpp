/*
 * Reads 16-bit stereo audio from a PulseAudio source on a background thread and hands the newest
 * samples, with their latency, to a waiting caller. The thread's loop either reads and delivers
 * or, while it has no stream, pushes silence at the pace of the steady clock and tries to
 * reconnect. Both branches add to one running total of sample frames, which waitBeyond waits on.
 * The mutex guards the samples, connected, latencyMs and readAt; the stream and the source name
 * belong to the thread once it runs.
 */
#include "pulse_capture.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "pulse_sources.h"
#include "tools/common/tool_error.h"

namespace tallix {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = PulseCapture::kRate;
constexpr int kChannels = 2;
constexpr int kBytesPerFrame = kChannels * 2;
// Reads of 5 ms: a frame period is 25 ms, and a frame waits at most this long
// for the samples that make it due.
constexpr long long kReadFrames = PulseCapture::kRate / 200;
constexpr auto kRetryEvery = std::chrono::milliseconds(500);
constexpr auto kSilenceStep = std::chrono::milliseconds(5);

pa_simple* openStream(const std::string& source, int* error) {
    const pa_sample_spec format{PA_SAMPLE_S16LE, PulseCapture::kRate, kChannels};
    pa_buffer_attr attributes;
    attributes.maxlength = PulseCapture::kRate / 20 * kBytesPerFrame;  // 50 ms, two frames
    // 44100 / 200 is cut to 220 frames, so a fragment is 880 bytes, the same amount that run asks
    // for in one read.
    attributes.fragsize = static_cast<std::uint32_t>(kReadFrames * kBytesPerFrame);
    // All ones leaves a field to the server's default; these three matter only for playback
    // streams.
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    return pa_simple_new(nullptr, "tallix-live", PA_STREAM_RECORD, source.c_str(), "visualization", &format, nullptr,
                         &attributes, error);
}

}  // namespace

struct PulseCapture::Shared {
    std::string wanted;
    std::string source;
    pa_simple* stream = nullptr;

    std::mutex mutex;
    std::condition_variable arrived;
    NewestSamples samples;
    bool connected = false;
    double latencyMs = 0.0;
    // The moment latencyMs was stored; waitBeyond adds the time passed since then.
    Clock::time_point readAt;

    std::atomic<bool> stopping{false};
    std::atomic<bool> finished{false};

    // Runs when the last owner lets go, which after a detach is the capture thread itself, so the
    // stream is not freed under a read.
    ~Shared() {
        if (stream != nullptr) pa_simple_free(stream);
    }

    void run();
    bool reconnect();
    void deliver(const short* interleaved, long long frames, double latency);
};

PulseCapture::PulseCapture(const std::string& resolvedSource, const std::string& wanted)
    : shared_(std::make_shared<Shared>()) {
    shared_->wanted = wanted;
    shared_->source = resolvedSource;
    int error = 0;
    // Opened on the caller's thread, so that a failure can be thrown from here before any thread
    // exists.
    shared_->stream = openStream(resolvedSource, &error);
    if (shared_->stream == nullptr) throw ToolError(1, "cannot capture '" + resolvedSource + "': " + pa_strerror(error));
    shared_->connected = true;
    // The lambda holds its own shared_ptr, which keeps the state alive if the destructor has to
    // detach the thread.
    thread_ = std::thread([shared = shared_] { shared->run(); });
}

PulseCapture::~PulseCapture() {
    shared_->stopping = true;
    // A read returns within 5 ms while the server streams; a thread that
    // does not come back is left to the end of the process, with its state.
    for (int i = 0; i < 50 && !shared_->finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (shared_->finished) {
        thread_.join();
    } else {
        // Destroying a std::thread that is still joinable ends the program, so it is detached
        // after half a second (50 waits of 10 ms).
        thread_.detach();
    }
}

void PulseCapture::Shared::deliver(const short* interleaved, long long frames, double latency) {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        samples.push(interleaved, frames, kChannels);
        latencyMs = latency;
        readAt = Clock::now();
    }
    arrived.notify_all();
}

// Leaves stream null on failure, which keeps run in its silent branch until the next try. Setting
// connected is left to run, which does it under the lock.
bool PulseCapture::Shared::reconnect() {
    try {
        const ServerSources server = queryServerSources();
        const std::string chosen = chooseSource(server, wanted);
        int error = 0;
        stream = openStream(chosen, &error);
        if (stream == nullptr) return false;
        source = chosen;
        std::fprintf(stderr, "tallix-live: capturing %s again\n", sourceTitle(server, chosen).c_str());
        return true;
    } catch (const ToolError&) {
        return false;
    }
}

void PulseCapture::Shared::run() {
    std::vector<short> buffer(static_cast<std::size_t>(kReadFrames * kChannels));
    Clock::time_point silentSince;
    Clock::time_point lastTry;
    long long silentPushed = 0;
    while (!stopping) {
        if (stream != nullptr) {
            int error = 0;
            if (pa_simple_read(stream, buffer.data(), buffer.size() * sizeof(short), &error) == 0) {
                const pa_usec_t latency = pa_simple_get_latency(stream, &error);
                // The latency comes in microseconds, with all ones for an error, which counts as 0
                // ms here.
                deliver(buffer.data(), kReadFrames, latency == static_cast<pa_usec_t>(-1) ? 0.0 : latency / 1000.0);
                continue;
            }
            pa_simple_free(stream);
            stream = nullptr;
            // The server may still be there, without the source (a headset unplugged).
            bool serverThere = false;
            // The answer itself is not used: only whether the query throws decides which message
            // is printed.
            try {
                queryServerSources();
                serverThere = true;
            } catch (const ToolError&) {
            }
            if (serverThere) {
                std::fprintf(stderr, "tallix-live: the source '%s' is gone (%s); showing silence until it is back\n",
                             source.c_str(), pa_strerror(error));
            } else {
                std::fprintf(stderr, "tallix-live: lost the sound server (%s); showing silence until it is back\n",
                             pa_strerror(error));
            }
            {
                const std::lock_guard<std::mutex> lock(mutex);
                connected = false;
            }
            // Silence is counted from here, and the first try to reconnect comes kRetryEvery
            // later.
            silentSince = lastTry = Clock::now();
            silentPushed = 0;
            continue;
        }
        // The audio time runs on in silence, in steps far below a frame.
        std::this_thread::sleep_for(kSilenceStep);
        const Clock::time_point now = Clock::now();
        const long long micros = std::chrono::duration_cast<std::chrono::microseconds>(now - silentSince).count();
        // The due frames are worked out from the whole outage, not step by step, so rounding does
        // not add up: 5 ms gives 220 frames and 10 ms gives 441, so the second step pushes 221. A
        // late wake-up or a slow failed reconnection is made up in the next step the same way.
        const long long due = micros * kRate / 1000000;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            samples.pushSilence(due - silentPushed);
            latencyMs = 0.0;
            readAt = now;
        }
        silentPushed = due;
        arrived.notify_all();
        if (now - lastTry >= kRetryEvery) {
            lastTry = now;
            if (reconnect()) {
                const std::lock_guard<std::mutex> lock(mutex);
                connected = true;
            }
        }
    }
    finished = true;
}

CaptureSnapshot PulseCapture::waitBeyond(long long seen, std::chrono::milliseconds timeout) {
    Shared& s = *shared_;
    std::unique_lock<std::mutex> lock(s.mutex);
    // Comparing totals means that audio which arrived before the call ends the wait at once. After
    // a timeout the snapshot is still filled, and its total may not exceed `seen`.
    s.arrived.wait_for(lock, timeout, [&] { return s.samples.total() > seen; });
    CaptureSnapshot snapshot;
    s.samples.copyTo(snapshot.waveform);
    snapshot.total = s.samples.total();
    snapshot.connected = s.connected;
    if (s.connected) snapshot.latencyMs = s.latencyMs + std::chrono::duration<double, std::milli>(Clock::now() - s.readAt).count();
    return snapshot;
}

}  // namespace tallix
