#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "newest_samples.h"

typedef struct pa_simple pa_simple;

namespace tallix {

// What the capture has delivered up to now.
struct CaptureSnapshot {
    Waveform waveform;
    long long total = 0;  // sample frames of audio time since the start, silence in outages included
    bool connected = false;
    double latencyMs = 0.0;  // the server's latency at the newest read, plus its age now
};

// Captures a source through PulseAudio's simple API on a thread of its own,
// 16-bit stereo at kRate, at most two frame periods (50 ms) buffered by the
// server. When the server goes away it says so once on standard error, lets
// the audio time run on in silence, and reconnects by itself once a server
// offers the source again (the default output's monitor, if no name was given).
class PulseCapture {
public:
    static constexpr int kRate = 44100;

    // Captures `resolvedSource` (chooseSource's answer for `wanted`); on each
    // reconnection `wanted` is resolved again, so that an empty name follows
    // the new server's default output. Throws ToolError when the first
    // connection fails.
    PulseCapture(const std::string& resolvedSource, const std::string& wanted);
    ~PulseCapture();
    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    // Waits up to `timeout` for audio time beyond `seen` sample frames.
    CaptureSnapshot waitBeyond(long long seen, std::chrono::milliseconds timeout);

private:
    void run();
    bool reconnect();
    void deliver(const short* interleaved, long long frames, double latencyMs);

    std::string wanted_;
    std::string source_;
    pa_simple* stream_ = nullptr;

    std::mutex mutex_;
    std::condition_variable arrived_;
    NewestSamples samples_;
    bool connected_ = false;
    double latencyMs_ = 0.0;
    std::chrono::steady_clock::time_point readAt_;

    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace tallix
