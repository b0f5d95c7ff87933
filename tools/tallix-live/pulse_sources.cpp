/*
 * Asks a PulseAudio server for its capture sources and its default output's monitor, then lists,
 * titles or chooses among them. queryServerSources runs a main loop on the calling thread and
 * turns the asynchronous answers into one blocking call: callbacks fill a Query and count down its
 * pending operations until none is left. The other functions work on the returned ServerSources
 * alone and need no connection.
 */
#include "pulse_sources.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "tools/common/tool_error.h"

namespace tallix {

namespace {

// One limit for the whole query, connecting and answers together, since the deadline is set once.
constexpr auto kServerTimeout = std::chrono::seconds(5);

std::string noServerMessage(const std::string& reason) {
    return "no sound server to capture from (" + reason +
           "): tallix-live captures through PulseAudio, or PipeWire with pipewire-pulse. Start the desktop's sound "
           "server, or install one (Debian: apt-get install pulseaudio, or pipewire-pulse), and check that "
           "'pactl info' answers; to play a song instead: tallix-live song.flac";
}

// Lives on the stack of queryServerSources and is handed to the callbacks as their data pointer,
// so they may run only while that function turns the loop.
struct Query {
    ServerSources result;
    std::string defaultSink;
    int pending = 0;  // operations not yet answered
    bool failed = false;
};

struct MainloopFree {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
// The context is declared after the loop in queryServerSources and is therefore released before
// it, as it needs the loop's API.
struct ContextFree {
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};

void onSource(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* query = static_cast<Query*>(data);
    if (eol != 0) {
        // A negative eol reports an error, a positive one the normal end of the list; both finish
        // the operation.
        if (eol < 0) query->failed = true;
        --query->pending;
        return;
    }
    // The names are copied into strings because the server's info is valid only during the
    // callback.
    query->result.sources.push_back({info->name, info->description ? info->description : ""});
}

// An error here only ends the operation: defaultMonitor stays empty, as if there were no output,
// and the source list is still returned.
void onSink(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* query = static_cast<Query*>(data);
    if (eol != 0) {
        --query->pending;
        return;
    }
    if (info->monitor_source_name) query->result.defaultMonitor = info->monitor_source_name;
}

void onServer(pa_context* context, const pa_server_info* info, void* data) {
    auto* query = static_cast<Query*>(data);
    if (info != nullptr && info->default_sink_name != nullptr && *info->default_sink_name != '\0') {
        // The follow-up question is counted before this answer is taken off, so that pending
        // cannot reach zero in between. With the sources already answered it goes from 1 to 2,
        // back to 1, and to 0 once onSink has seen the end.
        ++query->pending;
        pa_operation* op = pa_context_get_sink_info_by_name(context, info->default_sink_name, onSink, query);
        if (op != nullptr) {
            pa_operation_unref(op);
        } else {
            --query->pending;
        }
    }
    --query->pending;
}

}  // namespace

ServerSources queryServerSources() {
    std::unique_ptr<pa_mainloop, MainloopFree> loop(pa_mainloop_new());
    if (!loop) throw ToolError(1, noServerMessage("cannot start PulseAudio's client"));
    std::unique_ptr<pa_context, ContextFree> context(pa_context_new(pa_mainloop_get_api(loop.get()), "tallix-live"));
    if (!context) throw ToolError(1, noServerMessage("cannot start PulseAudio's client"));
    if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        throw ToolError(1, noServerMessage(pa_strerror(pa_context_errno(context.get()))));
    }

    // Polled, so that a server that never answers ends in a message too.
    const auto deadline = std::chrono::steady_clock::now() + kServerTimeout;
    // Turns the loop once without blocking, and sleeps 2 ms when nothing was handled so that the
    // wait does not keep a processor busy. It throws past the deadline, and the unique_ptrs then
    // release the connection.
    const auto step = [&] {
        if (std::chrono::steady_clock::now() > deadline) throw ToolError(1, noServerMessage("the server does not answer"));
        if (pa_mainloop_iterate(loop.get(), 0, nullptr) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context.get());
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state)) throw ToolError(1, noServerMessage(pa_strerror(pa_context_errno(context.get()))));
        step();
    }

    Query query;
    // The server info and the source list; onServer adds a third for the default sink.
    query.pending = 2;
    pa_operation* server = pa_context_get_server_info(context.get(), onServer, &query);
    pa_operation* sources = pa_context_get_source_info_list(context.get(), onSource, &query);
    if (server == nullptr || sources == nullptr) {
        if (server) pa_operation_unref(server);
        if (sources) pa_operation_unref(sources);
        throw ToolError(1, noServerMessage(pa_strerror(pa_context_errno(context.get()))));
    }
    // Gives up only this function's reference; the operations go on and their callbacks still
    // come.
    pa_operation_unref(server);
    pa_operation_unref(sources);
    while (query.pending > 0) {
        // A connection that broke would bring no more answers, so its state is checked on each
        // round and its own error is reported instead of the timeout.
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context.get()))) {
            throw ToolError(1, noServerMessage(pa_strerror(pa_context_errno(context.get()))));
        }
        step();
    }
    if (query.failed) throw ToolError(1, noServerMessage(pa_strerror(pa_context_errno(context.get()))));
    return query.result;
}

// Pads each name to the longest one plus two spaces, counted in bytes: next to a name of 9, a name
// of 4 gets 7 spaces and the longest gets 2.
std::string sourceListing(const ServerSources& server) {
    std::size_t width = 0;
    for (const SourceInfo& source : server.sources) width = std::max(width, source.name.size());
    std::string text;
    for (const SourceInfo& source : server.sources) {
        text += source.name == server.defaultMonitor ? "* " : "  ";
        text += source.name + std::string(width - source.name.size() + 2, ' ') + source.description + "\n";
    }
    if (server.sources.empty()) text += "(no sources)\n";
    text += server.defaultMonitor.empty() ? "No output to capture by default: give --source NAME."
                                          : "Marked *: the default, the monitor of the default output (what the desktop plays).";
    return text;
}

std::string sourceTitle(const ServerSources& server, const std::string& name) {
    for (const SourceInfo& source : server.sources) {
        if (source.name == name && !source.description.empty()) return source.description + " (" + name + ")";
    }
    return name;
}

// Names must match exactly. An empty `wanted` never reaches the search: it takes the default
// monitor or throws.
std::string chooseSource(const ServerSources& server, const std::string& wanted) {
    if (wanted.empty()) {
        if (server.defaultMonitor.empty()) {
            throw ToolError(1, "the sound server has no default output whose monitor could be captured; give --source NAME "
                               "(one of these)\n" + sourceListing(server));
        }
        return server.defaultMonitor;
    }
    std::string hint;
    for (const SourceInfo& source : server.sources) {
        // The search goes on after a hint is found, because an exact match later in the list still
        // wins.
        if (source.name == wanted) return wanted;
        // An output's name given for its monitor: the most likely slip.
        if (source.name == wanted + ".monitor") hint = " (for what that output plays, --source " + source.name + ")";
    }
    throw ToolError(1, "no capture source named '" + wanted + "'" + hint + "; the sources are:\n" + sourceListing(server));
}

}  // namespace tallix
