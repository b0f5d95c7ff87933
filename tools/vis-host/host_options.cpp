#include "host_options.h"

#include <cstdlib>

namespace vishost {

const char kUsage[] =
    "usage: vis-host [options] PLUGIN.dll\n"
    "\n"
    "Loads a visualization plug-in of the player's interface (winampVisGetHeader),\n"
    "starts module 0 in a frame window, renders frames and stops it again.\n"
    "\n"
    "options:\n"
    "  --waveform FILE  audio for the frames: records of 1152 bytes, channel 0's 576\n"
    "                   unsigned samples then channel 1's; repeated when --frames asks\n"
    "                   for more frames than it holds (default: silence, every byte 0x80)\n"
    "  --frames N       number of frames (default: one pass over FILE, else 100);\n"
    "                   with --cycles, the frames of each run\n"
    "  --cycles N       start and stop the plug-in N times (onInit, the frames,\n"
    "                   onQuit) with the DLL loaded once (default 1)\n"
    "  --refuse-frame K in the first K runs, answer the plug-in's request for the\n"
    "                   frame-window function (505) with nothing, as a player\n"
    "                   without one would; a start that fails there is reported,\n"
    "                   its message box answered with its first button, and the\n"
    "                   next run goes ahead\n"
    "  --resources N    sample the process's memory (GetProcessMemoryInfo and the\n"
    "                   committed regions) and its GDI and USER objects\n"
    "                   (GetGuiResources, or where that gives none, as under Wine,\n"
    "                   counts of vis-host's own) before the first run, after\n"
    "                   every N-th frame of a run and after each run; print each\n"
    "                   sample and, per figure, the start, end, peak and the\n"
    "                   growth from the first to the last sample of each kind\n"
    "  --capture DIR    after each frame, save the 350x180 pixels of the plug-in's\n"
    "                   window as DIR\\frame-0001.bmp, frame-0002.bmp, ...\n"
    "  --timing         print the median, minimum and maximum time of onRender\n"
    "  --quiet          no standard output for the plug-in (its debug lines), as in\n"
    "                   the player; vis-host's own report still appears\n"
    "  --config         show the plug-in's about box and exit\n"
    "  -V, --version    show vis-host's version\n"
    "  -h, --help       show this text\n"
    "\n"
    "Closing the frame window or pressing Escape in it stops early.\n"
    "A crash in the plug-in ends vis-host at once with a line naming the callback\n"
    "it happened in.\n"
    "exit status: 0 done, 1 the plug-in's onInit failed, 2 bad usage, a plug-in\n"
    "that cannot be loaded, or a file that cannot be read or written, 3 the\n"
    "plug-in crashed\n";

namespace {

// The options that take a whole number, and its bounds.
struct Count {
    const char* name;
    int HostOptions::*field;
    long least;
    long most;
    const char* what;
};

const Count kCounts[] = {
    {"--frames", &HostOptions::frames, 0, 100000000, "a count of frames"},
    {"--cycles", &HostOptions::cycles, 1, 1000000, "a count of runs, at least 1"},
    {"--refuse-frame", &HostOptions::refusedStarts, 0, 1000000, "a count of runs"},
    {"--resources", &HostOptions::resourceInterval, 1, 100000000, "a count of frames between samples, at least 1"},
};

const Count* countOption(const std::string& name) {
    for (const Count& count : kCounts)
        if (name == count.name) return &count;
    return nullptr;
}

}  // namespace

std::optional<HostOptions> parseOptions(int argc, char** argv, std::string& error) {
    HostOptions options;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value";
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "-V" || arg == "--version") {
            options.version = true;
        } else if (arg == "--waveform") {
            const char* v = value("--waveform");
            if (v == nullptr) return std::nullopt;
            options.waveformPath = v;
        } else if (arg == "--capture") {
            const char* v = value("--capture");
            if (v == nullptr) return std::nullopt;
            options.captureDir = v;
        } else if (const Count* count = countOption(arg)) {
            const char* v = value(count->name);
            if (v == nullptr) return std::nullopt;
            char* end = nullptr;
            const long n = std::strtol(v, &end, 10);
            if (*v == '\0' || *end != '\0' || n < count->least || n > count->most) {
                error = std::string(count->name) + " wants " + count->what + ", not '" + v + "'";
                return std::nullopt;
            }
            options.*count->field = static_cast<int>(n);
        } else if (arg == "--timing") {
            options.timing = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--config") {
            options.config = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option '" + arg + "'";
            return std::nullopt;
        } else if (options.pluginPath.empty()) {
            options.pluginPath = arg;
        } else {
            error = "one plug-in at a time ('" + options.pluginPath + "' and '" + arg + "')";
            return std::nullopt;
        }
    }
    if (!options.help && !options.version && options.pluginPath.empty()) {
        error = "no plug-in named";
        return std::nullopt;
    }
    return options;
}

}  // namespace vishost
