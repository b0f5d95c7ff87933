#include "options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "tools/common/command_line.h"
#include "output_checks.h"
#include "tallix_version.h"

namespace tallix {

namespace {

constexpr const char* kProgram = "tallix-render";

int defaultJobs() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

const char* kExamples = R"(Examples:
  tallix-render -o demo.mp4 --contact-sheet demo.png
                                                  the demo as a video with its sound, and a contact sheet
  tallix-render song.flac -o song.mp4             a song to a video, on every core
  tallix-render song.mp3 --size 1920x1080 --start 30 --seconds 10 -o clip.webm
  tallix-render song.wav --out frames             PNG frames: frames/frame-0001.png, ...
  tallix-render --waveform capture.u8 --checksums one checksum line per frame
  tallix-render - -o - < song.flac | ffplay -     standard input to Matroska on standard output

Frame n (from 0) shows the 576 samples of each channel from sample
floor(n x rate / fps) on, as the plug-in shows them on its frame n + 1.)";

// The ranges are stated in the options' own text, so the validators add no
// description to the type name. Each message follows "--option: ".
CLI::Validator wholeNumber(long long low, long long high) {
    const std::string range = std::to_string(low) + " to " + std::to_string(high);
    return CLI::Validator(
        [low, high, range](std::string& text) -> std::string {
            const bool digits = !text.empty() && text.size() <= 18 &&
                                std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
            if (!digits) return "must be a whole number from " + range + ", not '" + text + "'";
            const long long value = std::stoll(text);
            if (value < low || value > high) return "must be from " + range + ", not " + text;
            return "";
        },
        "");
}

CLI::Validator secondsFrom(double low, const char* lowText) {
    const std::string range = std::string(lowText) + " to 1000000";
    return CLI::Validator(
        [low, range](std::string& text) -> std::string {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !std::isfinite(value)) {
                return "must be a number of seconds from " + range + ", not '" + text + "'";
            }
            if (value < low || value > 1.0e6) return "must be from " + range + " seconds, not " + text;
            return "";
        },
        "");
}

}  // namespace

std::string usage() {
    return "Usage: tallix-render [SONG] [-o FILE] [--out DIR] [--contact-sheet FILE] [--checksums] [options]\n"
           "Run 'tallix-render --help' for the options.";
}

ParsedCommand parseCommand(const std::vector<std::string>& args) {
    CLI::App app("Renders music to tallix pictures and videos: the spheres the plug-in ray-traces, frame for frame.",
                 kProgram);
    app.footer(kExamples);
    app.get_formatter()->column_width(34);

    Options options;
    options.jobs = defaultJobs();
    std::string size;
    long long frames = 0;
    double seconds = 0.0;

    app.add_option("SONG", options.song,
                   "Audio file that libsndfile reads: WAV, FLAC, OGG/Vorbis, Opus, MP3, ...; - reads it from standard "
                   "input; without it (and without --waveform) the built-in demo track. E.g. song.flac")
        ->type_name("");
    auto* waveform = app.add_option("--waveform", options.waveformPath,
                                    "Render raw waveform records instead of audio: 1152 bytes a frame, channel 0's 576 "
                                    "then channel 1's. E.g. --waveform capture.u8")
                         ->type_name("FILE");
    app.add_option("-o,--output", options.videoPath,
                   "Write a video with ffmpeg: .mp4, .webm or .mkv with the sound, or a silent .gif; - writes Matroska "
                   "(.mkv) to standard output. E.g. -o song.mp4")
        ->type_name("FILE");
    app.add_option("--out", options.framesDir, "Write PNG frames DIR/frame-0001.png, ..., numbered with as many digits as the last frame's number "
                   "needs, at least four. E.g. --out frames")
        ->type_name("DIR");
    app.add_option("--contact-sheet", options.sheetPath,
                   "Write a PNG grid of 12 evenly spaced frames to a .png file, or - for standard output. E.g. "
                   "--contact-sheet sheet.png")
        ->type_name("FILE");
    app.add_flag("-y,--overwrite", options.overwrite,
                 "Replace outputs that exist: a file given to -o or --contact-sheet, the frame-*.png files in --out "
                 "DIR (only once the new ones are complete; other files in DIR stay). Without it an output that "
                 "exists is refused before anything is rendered. E.g. -y");
    app.add_flag("--checksums", options.checksums,
                 "Print each frame's colour-buffer checksum (FNV-1a 64) on standard output, 'frame-0001 "
                 "0123456789abcdef'. E.g. --checksums");
    auto* sizeOption = app.add_option("--size", size,
                                      "Trace W x H samples (each 1 to 8192), one pixel each, the view holding at least the plug-in's whole view "
                                      "(default: the plug-in's 175x90 as 2x2 blocks, 350x180). E.g. --size 1920x1080")
                           ->type_name("WxH");
    app.add_option("--scale", options.scale, "Enlarge the picture K times, by whole pixels (1 to 16, default 1). E.g. --scale 2")
        ->type_name("K")
        ->check(wholeNumber(1, 16));
    app.add_option("--fps", options.fps, "Frames per second, 1 to 1000 (default 40, the plug-in's 25 ms frame delay). E.g. --fps 60")
        ->type_name("N")
        ->check(wholeNumber(1, 1000));
    auto* framesOption = app.add_option("--frames", frames,
                                        "Render N frames (past the end of the audio, silence) instead of ceil(duration "
                                        "x fps). E.g. --frames 100")
                             ->type_name("N")
                             ->check(wholeNumber(1, 100000000));
    auto* secondsOption = app.add_option("--seconds", seconds, "Render S seconds' worth of frames. E.g. --seconds 12.5")
                              ->type_name("S")
                              ->check(secondsFrom(0.001, "0.001"));
    app.add_option("--start", options.start,
                   "Begin S seconds in, at the frame nearest to it; the orbits stand where the plug-in's would "
                   "(default 0). E.g. --start 30")
        ->type_name("S")
        ->check(secondsFrom(0.0, "0"));
    app.add_option("--jobs", options.jobs,
                   "Render on N threads, 1 to 1024 (default: every core, here " + std::to_string(defaultJobs()) +
                       "); the output is the same for every N. E.g. --jobs 4")
        ->type_name("N")
        ->check(wholeNumber(1, 1024));
    app.add_flag("--quiet", options.quiet, "No progress bar (drawn only when standard error is a terminal). E.g. --quiet");
    app.add_flag("--debug-log", options.debugLog,
                 "Print the tracer's debug lines on standard output, rendering one frame at a time, in order. E.g. "
                 "--debug-log");
    app.set_version_flag("-V,--version", std::string(kProgram) + " " + TALLIX_VERSION,
                         "Print the version, 'tallix-render " TALLIX_VERSION "', and exit. E.g. --version");
    framesOption->excludes(secondsOption);
    waveform->excludes("SONG");

    ParsedCommand result;
    if (const auto end = parseArguments(app, args, kProgram, usage())) {
        result.text = end->text;
        result.exitCode = end->exitCode;
        return result;
    }

    if (sizeOption->count() > 0) {
        const auto parsed = parseSize(size);
        if (!parsed) {
            result.text = std::string(kProgram) + ": --size: expected WxH, whole numbers from 1 to " +
                          std::to_string(kMaxSide) + " (e.g. --size 1920x1080), not '" + size + "'\n" + usage();
            result.exitCode = 2;
            return result;
        }
        options.size = *parsed;
        options.sizeGiven = true;
    }
    const long long pictureWidth = static_cast<long long>(options.size.width) * options.block();
    const long long pictureHeight = static_cast<long long>(options.size.height) * options.block();
    if (pictureWidth > kMaxPicture || pictureHeight > kMaxPicture) {
        result.text = std::string(kProgram) + ": --size and --scale make a picture of " + std::to_string(pictureWidth) + "x" +
                      std::to_string(pictureHeight) + " pixels; at most " + std::to_string(kMaxPicture) +
                      " each way\n" + usage();
        result.exitCode = 2;
        return result;
    }
    if (framesOption->count() > 0) options.frames = frames;
    if (secondsOption->count() > 0) options.seconds = seconds;
    if (!options.picturesWanted() && !options.checksums) {
        result.text = std::string(kProgram) +
                      ": nothing to write: give -o FILE, --out DIR, --contact-sheet FILE or --checksums\n" + usage();
        result.exitCode = 2;
        return result;
    }
    if (const auto problem = outputProblem(options)) {
        result.text = std::string(kProgram) + ": " + *problem + "\n" + usage();
        result.exitCode = 2;
        return result;
    }
    result.options = options;
    return result;
}

}  // namespace tallix
