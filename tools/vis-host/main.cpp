// vis-host: plays the player's part for a visualization plug-in, so that one
// can be run, watched, captured and timed without the player.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host_options.h"
#include "host_window.h"
#include "plugin_library.h"
#include "waveform_source.h"
#include "window_capture.h"

namespace vishost {

namespace {

// Every plug-in of the interface shows a 350x180 window.
constexpr int kVisWidth = 350;
constexpr int kVisHeight = 180;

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
        module.onConfig(&module);
        return 0;
    }
    module.sampleRate = 44100;
    module.channelCount = 2;
    if (module.onInit(&module) != 0) {
        std::fprintf(stderr, "vis-host: the plug-in's onInit failed\n");
        return kExitInitFailed;
    }

    const int frames = options.frames >= 0          ? options.frames
                       : waveform.recordCount() > 0 ? waveform.recordCount()
                                                    : kDefaultSilentFrames;
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(frames));
    LARGE_INTEGER ticksPerSecond;
    QueryPerformanceFrequency(&ticksPerSecond);
    int status = 0;
    bool running = pumpMessages();
    for (int frame = 0; frame < frames && running && !hostWindow().stopRequested; ++frame) {
        waveform.fill(frame, module.waveform);
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        module.onRender(&module);
        QueryPerformanceCounter(&end);
        times.push_back(static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 /
                        static_cast<double>(ticksPerSecond.QuadPart));

        if (!options.captureDir.empty()) {
            if (hostWindow().visWindow == nullptr) {
                status = fail("nothing to capture: the plug-in named no window (request 611)");
                break;
            }
            if (!captureWindow(hostWindow().visWindow, kVisWidth, kVisHeight,
                               framePath(options.captureDir, frame + 1), error)) {
                status = fail(error);
                break;
            }
        }
        running = pumpMessages();
    }
    module.onQuit(&module);
    DestroyWindow(host);

    std::fprintf(report, "%s, module \"%s\": %zu frames", plugin.header().description, module.description,
                 times.size());
    if (!options.captureDir.empty() && status == 0 && !times.empty()) {
        std::fprintf(report, ", captured as %s", framePath(options.captureDir, 1).c_str());
        if (times.size() > 1) std::fprintf(report, " to frame-%04zu.bmp", times.size());
    }
    std::fprintf(report, "\n");
    if (options.timing) reportTiming(report, times);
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
    return vishost::run(*options);
}
