// vis-host: plays the player's part for a visualization plug-in, so that one
// can be run, watched, captured and timed without the player.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "box_dismisser.h"
#include "crash_report.h"
#include "host_options.h"
#include "host_window.h"
#include "plugin_library.h"
#include "resource_meter.h"
#include "resource_series.h"
#include "waveform_source.h"
#include "window_capture.h"
#include "tallix_version.h"

namespace vishost {

namespace {

// Every plug-in of the interface shows a 350x180 window.
constexpr int kVisWidth = 350;
constexpr int kVisHeight = 180;

// --timing keeps the times of at most this many frames (the first ones).
constexpr std::uint64_t kMostTimedFrames = 1u << 24;

constexpr int kExitInitFailed = 1;
constexpr int kExitTrouble = 2;

int fail(const std::string& message) {
    std::fprintf(stderr, "vis-host: %s\n", message.c_str());
    return kExitTrouble;
}

// The plug-in writes its debug lines to the process's standard output. In
// the player, a windowed program, there is none: the first line fails and the
// plug-in's stream stops trying. --quiet does the same here: standard output
// is left on a descriptor that refuses writes (NUL opened for reading; NUL
// itself accepts them, slowly under Wine), and vis-host's own report goes to
// a copy of the original.
std::FILE* detachPluginOutput() {
    std::fflush(stdout);
    const int copy = _dup(_fileno(stdout));
    std::FILE* report = copy >= 0 ? _fdopen(copy, "w") : nullptr;
    const int refusing = _open("NUL", _O_RDONLY);
    if (refusing >= 0) {
        _dup2(refusing, _fileno(stdout));
        _close(refusing);
    }
    return report != nullptr ? report : stderr;
}

std::string framePath(const std::string& dir, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "\\frame-%04d.bmp", frame);
    return dir + name;
}

bool makeDirectory(const std::string& dir) {
    const DWORD attributes = GetFileAttributesA(dir.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return CreateDirectoryA(dir.c_str(), nullptr) != 0;
}

void reportTiming(std::FILE* report, std::vector<double> times) {
    if (times.empty()) {
        std::fprintf(report, "onRender: no frames timed\n");
        return;
    }
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    const double median = n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2.0;
    std::fprintf(report, "onRender: median %.3f ms, minimum %.3f ms, maximum %.3f ms over %zu frames\n", median,
                 times.front(), times.back(), n);
}

// How many frames --timing keeps the time of.
std::size_t timedFrames(int frames, int cycles) {
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(cycles),
                                kMostTimedFrames));
}

std::int32_t startModule(tallix::VisModule& module) {
    InCallback in("onInit");
    return module.onInit(&module);
}

// onInit with request 505 answered with nothing, as by a player without a
// frame-window function: the start is meant to fail, so its message box is
// answered rather than left waiting, and what happened is reported.
std::int32_t startRefused(tallix::VisModule& module, int runNumber, std::FILE* report) {
    hostWindow().refusesFrameFunction = true;
    BoxDismisser dismisser;
    const std::int32_t started = startModule(module);
    hostWindow().refusesFrameFunction = false;
    std::fprintf(report, "run %d: frame window refused, onInit %s", runNumber, started != 0 ? "failed" : "succeeded");
    if (dismisser.seen())
        std::fprintf(report, "; its message box \"%s\": \"%s\", answered with \"%s\"", dismisser.caption().c_str(),
                     dismisser.text().c_str(), dismisser.button().c_str());
    std::fprintf(report, "\n");
    return started;
}

int run(const HostOptions& options) {
    WaveformSource waveform;
    std::string error;
    if (!options.waveformPath.empty() && !waveform.open(options.waveformPath, error)) return fail(error);
    if (!options.captureDir.empty() && !makeDirectory(options.captureDir))
        return fail("cannot make the capture directory '" + options.captureDir + "'");

    std::FILE* report = options.quiet ? detachPluginOutput() : stdout;
    PluginLibrary plugin(options.pluginPath);
    if (!plugin.loaded()) return fail(plugin.error());
    HWND host = createHostWindow(GetModuleHandleA(nullptr));
    if (host == nullptr) return fail("cannot create the host window: " + systemMessage(GetLastError()));

    tallix::VisModule& module = plugin.module();
    module.hostWindow = host;
    module.libraryInstance = plugin.instance();
    if (options.config) {
        InCallback in("onConfig");
        module.onConfig(&module);
        return 0;
    }
    module.sampleRate = 44100;
    module.channelCount = 2;

    const int frames = options.frames >= 0          ? options.frames
                       : waveform.recordCount() > 0 ? waveform.recordCount()
                                                    : kDefaultSilentFrames;
    const bool sampling = options.resourceInterval > 0;
    std::optional<ResourceMeter> meter;
    std::optional<ResourceSeries> series;
    // Filled with zeros at once, rather than reserved: a reserved page
    // becomes resident only when first written, which a soak would count as
    // growth during the runs.
    std::vector<double> times(options.timing ? timedFrames(frames, options.cycles) : 0);
    std::size_t timed = 0;
    if (sampling) {
        meter.emplace();
        series.emplace();
        series->take(*meter, SamplePoint::beforeStart, 0, 0, report);
    }
    LARGE_INTEGER ticksPerSecond;
    QueryPerformanceFrequency(&ticksPerSecond);

    int status = 0;
    int rendered = 0;
    int runs = 0;
    int failedStarts = 0;
    bool stop = false;
    for (int runNumber = 1; runNumber <= options.cycles && !stop; ++runNumber) {
        ++runs;
        const bool refused = runNumber <= options.refusedStarts;
        const std::int32_t started = refused ? startRefused(module, runNumber, report) : startModule(module);
        if (started != 0) {
            if (!refused) {
                if (options.cycles > 1)
                    std::fprintf(stderr, "vis-host: the plug-in's onInit failed in run %d\n", runNumber);
                else
                    std::fprintf(stderr, "vis-host: the plug-in's onInit failed\n");
                DestroyWindow(host);
                return kExitInitFailed;
            }
            ++failedStarts;
            pumpMessages();
            if (sampling) series->take(*meter, SamplePoint::failedStart, runNumber, 0, report);
            continue;
        }

        bool running = pumpMessages();
        for (int frame = 1; frame <= frames && running && !hostWindow().stopRequested; ++frame) {
            waveform.fill(rendered, module.waveform);
            LARGE_INTEGER start, end;
            {
                InCallback in("onRender");
                QueryPerformanceCounter(&start);
                module.onRender(&module);
                QueryPerformanceCounter(&end);
            }
            ++rendered;
            if (timed < times.size())
                times[timed++] = static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 /
                                 static_cast<double>(ticksPerSecond.QuadPart);

            if (!options.captureDir.empty()) {
                if (hostWindow().visWindow == nullptr) {
                    status = fail("nothing to capture: the plug-in named no window (request 611)");
                    break;
                }
                if (!captureWindow(hostWindow().visWindow, kVisWidth, kVisHeight,
                                   framePath(options.captureDir, rendered), error)) {
                    status = fail(error);
                    break;
                }
            }
            if (sampling && frame % options.resourceInterval == 0)
                series->take(*meter, SamplePoint::running, runNumber, frame, report);
            running = pumpMessages();
        }
        stop = status != 0 || !running || hostWindow().stopRequested;
        {
            InCallback in("onQuit");
            module.onQuit(&module);
        }
        // The plug-in's window, destroyed with its frame, asks the thread's
        // loop to end: that ends this run, not the next.
        pumpMessages();
        if (sampling) series->take(*meter, SamplePoint::stopped, runNumber, 0, report);
    }
    DestroyWindow(host);

    std::fprintf(report, "%s, module \"%s\": %d frames", plugin.header().description, module.description, rendered);
    if (options.cycles > 1) std::fprintf(report, " in %d runs", runs);
    if (failedStarts > 0) std::fprintf(report, ", %d of which failed to start", failedStarts);
    if (!options.captureDir.empty() && status == 0 && rendered > 0) {
        std::fprintf(report, ", captured as %s", framePath(options.captureDir, 1).c_str());
        if (rendered > 1) std::fprintf(report, " to frame-%04d.bmp", rendered);
    }
    std::fprintf(report, "\n");
    if (options.timing) {
        times.resize(timed);
        reportTiming(report, times);
    }
    if (sampling) series->printSummary(*meter, report);
    std::fflush(report);
    return status;
}

}  // namespace

}  // namespace vishost

int main(int argc, char** argv) {
    std::string error;
    const auto options = vishost::parseOptions(argc - 1, argv + 1, error);
    if (!options) {
        std::fprintf(stderr, "vis-host: %s\nrun 'vis-host --help' for the options\n", error.c_str());
        return vishost::kExitTrouble;
    }
    if (options->help) {
        std::fputs(vishost::kUsage, stdout);
        return 0;
    }
    if (options->version) {
        std::puts("vis-host " TALLIX_VERSION);
        return 0;
    }
    vishost::installCrashReport();
    return vishost::run(*options);
}
