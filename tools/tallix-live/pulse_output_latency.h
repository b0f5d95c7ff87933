#pragma once

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/thread-mainloop.h>

#include <functional>
#include <string>

namespace tallix {

// How long this process's sound takes from the sound server to the ear, as
// the server reports it for the process's playback stream (its buffer and
// its sink's latency together: a Bluetooth headset's or a network sink's
// hundred milliseconds and more). Asked for a few times a second on a thread
// of its own, over a connection that comes back by itself after the server
// was gone.
class PulseOutputLatency {
public:
    // `report` gets each answer in milliseconds, on the asking thread, right
    // as it arrives. Never fails: with no server there are no answers.
    explicit PulseOutputLatency(std::function<void(double)> report);
    ~PulseOutputLatency();
    PulseOutputLatency(const PulseOutputLatency&) = delete;
    PulseOutputLatency& operator=(const PulseOutputLatency&) = delete;

private:
    static void onTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* self);
    static void onSinkInput(pa_context* context, const pa_sink_input_info* info, int eol, void* self);
    void askAgainIn(int ms);

    std::function<void(double)> report_;
    std::string pid_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_time_event* timer_ = nullptr;
    double found_ = -1.0;  // this answer's latency so far, or -1
};

}  // namespace tallix
