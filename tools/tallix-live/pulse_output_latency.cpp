/*
 * Asks the sound server again and again for the latency of this process's playback stream and
 * passes each result to a callback. A timer on a PulseAudio thread drives it: onTimer connects or
 * sends the question, onSinkInput collects the answer, and the end of the answer sets the timer
 * for the next question. The members are touched without a lock of their own, because after the
 * start they are used only on that thread, and by the destructor once the thread has stopped.
 */
#include "pulse_output_latency.h"

#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/timeval.h>
#include <unistd.h>

namespace tallix {

namespace {

constexpr int kAskEveryMs = 200;
constexpr int kReconnectEveryMs = 500;

}  // namespace

PulseOutputLatency::PulseOutputLatency(std::function<void(double)> report)
    : report_(std::move(report)), pid_(std::to_string(getpid())) {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_set_name(loop_, "tallix-latency");
    pa_threaded_mainloop_lock(loop_);
    // The first firing finds no context and so makes the connection.
    askAgainIn(0);
    pa_threaded_mainloop_unlock(loop_);
    if (pa_threaded_mainloop_start(loop_) < 0) {
        pa_threaded_mainloop_free(loop_);
        // A null loop_ marks the object as idle; the destructor then returns at once and leaves
        // timer_ alone, which went with the loop.
        loop_ = nullptr;
    }
}

PulseOutputLatency::~PulseOutputLatency() {
    if (loop_ == nullptr) return;
    // Waits for the thread to end, so no report comes afterwards. The caller must not hold a lock
    // that report_ takes, or both would wait forever.
    pa_threaded_mainloop_stop(loop_);
    if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (timer_ != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(timer_);
    pa_threaded_mainloop_free(loop_);
}

// Reuses a single timer event, so a new call moves the pending time instead of adding a second
// one. Call it on the loop's thread or with the loop locked.
void PulseOutputLatency::askAgainIn(int ms) {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    struct timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(ms) * PA_USEC_PER_MSEC);
    if (timer_ == nullptr) {
        timer_ = api->time_new(api, &when, onTimer, this);
    } else {
        api->time_restart(timer_, &when);
    }
}

void PulseOutputLatency::onTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* probe = static_cast<PulseOutputLatency*>(self);
    pa_context* context = probe->context_;
    // No context counts as a failed one, so the first connection and a lost one take the same path
    // below.
    const pa_context_state_t state = context != nullptr ? pa_context_get_state(context) : PA_CONTEXT_FAILED;
    if (state == PA_CONTEXT_READY) {
        probe->found_ = -1.0;
        pa_operation* op = pa_context_get_sink_input_info_list(context, onSinkInput, probe);
        if (op != nullptr) {
            // The next question once this one is answered.
            pa_operation_unref(op);
            return;
        }
    }
    if (!PA_CONTEXT_IS_GOOD(state)) {
        // Gone, or never there: a fresh connection, never starting a server.
        if (context != nullptr) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        probe->context_ = pa_context_new(pa_threaded_mainloop_get_api(probe->loop_), "tallix-live");
        if (probe->context_ != nullptr && pa_context_connect(probe->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            pa_context_unref(probe->context_);
            probe->context_ = nullptr;
        }
        probe->askAgainIn(kReconnectEveryMs);
        return;
    }
    // Also reached when a ready connection could not send the question; tries again after 200 / 4
    // = 50 ms.
    probe->askAgainIn(kAskEveryMs / 4);  // still connecting
}

// Called once for each playback stream on the server, then once more with eol set and no info. If
// several streams of this process match, the last one counts; if none does, found_ stays at -1 and
// nothing is reported.
void PulseOutputLatency::onSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
    auto* probe = static_cast<PulseOutputLatency*>(self);
    if (eol != 0) {
        if (probe->found_ >= 0.0) probe->report_(probe->found_);
        probe->askAgainIn(kAskEveryMs);
        return;
    }
    const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (pid == nullptr || probe->pid_ != pid || info->corked) return;
    // Both are in microseconds: 20000 in the buffer and 130000 in the sink give 150 ms.
    probe->found_ = static_cast<double>(info->buffer_usec + info->sink_usec) / 1000.0;
}

}  // namespace tallix
