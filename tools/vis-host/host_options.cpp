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
    "  --frames N       number of frames (default: one pass over FILE, else 100)\n"
    "  --capture DIR    after each frame, save the 350x180 pixels of the plug-in's\n"
    "                   window as DIR\\frame-0001.bmp, frame-0002.bmp, ...\n"
    "  --timing         print the median, minimum and maximum time of onRender\n"
    "  --quiet          no standard output for the plug-in (its debug lines), as in\n"
    "                   the player; vis-host's own report still appears\n"
    "  --config         show the plug-in's about box and exit\n"
    "  -h, --help       show this text\n"
    "\n"
    "Closing the frame window or pressing Escape in it stops early.\n"
    "exit status: 0 done, 1 the plug-in's onInit failed, 2 bad usage, a plug-in\n"
    "that cannot be loaded, or a file that cannot be read or written\n";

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
        } else if (arg == "--waveform") {
            const char* v = value("--waveform");
            if (v == nullptr) return std::nullopt;
            options.waveformPath = v;
        } else if (arg == "--capture") {
            const char* v = value("--capture");
            if (v == nullptr) return std::nullopt;
            options.captureDir = v;
        } else if (arg == "--frames") {
            const char* v = value("--frames");
            if (v == nullptr) return std::nullopt;
            char* end = nullptr;
            const long n = std::strtol(v, &end, 10);
            if (*v == '\0' || *end != '\0' || n < 0 || n > 100000000) {
                error = std::string("--frames wants a count of frames, not '") + v + "'";
                return std::nullopt;
            }
            options.frames = static_cast<int>(n);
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
    if (!options.help && options.pluginPath.empty()) {
        error = "no plug-in named";
        return std::nullopt;
    }
    return options;
}

}  // namespace vishost
