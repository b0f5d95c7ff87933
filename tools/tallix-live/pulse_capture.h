#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "newest_samples.h"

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
    // What the capture thread works on: shared with the thread, so that a
    // thread left blocked in a read at the end still has it.
    struct Shared;

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace tallix
