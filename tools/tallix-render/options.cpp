/*
 * Turns the argument list into either a filled Options or a text and exit code to end with.
 * parseCommand registers the options, has each value checked on its own, then has commandProblem
 * check the command as a whole. Parsed values land in two local structs: Options directly, and
 * Given for what needs a second look before it moves into Options. The order counts: the size is
 * settled before the picture is measured, and the outputs are examined last.
 */
#include "options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "tools/common/command_line.h"
#include "output_checks.h"
#include "tallix_version.h"

namespace tallix {

namespace {

constexpr const char* kProgram = "tallix-render";

// A raw string, so its line breaks and spacing are part of the text. The closing formula, worked:
// at 44100 Hz and 40 fps, frame 3 starts at floor(3 x 44100 / 40) = sample 3307.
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
CLI::Validator secondsFrom(double low, const char* lowText) {
    // Both messages use this text. The lambda below holds its own copies of it and of low, because
    // it runs during parsing, long after this function has returned.
    const std::string range = std::string(lowText) + " to 1000000";
    return CLI::Validator(
        [low, range](std::string& text) -> std::string {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            // strtod stops at the first character it cannot use, so end must stand on the
            // terminator: "12.5s" is refused. Empty text would pass that test and needs its own.
            // "nan", "inf" and an overflowing "1e999" parse, but are not finite.
            if (text.empty() || *end != '\0' || !std::isfinite(value)) {
                return "must be a number of seconds from " + range + ", not '" + text + "'";
            }
            // Both ends are included: with low at 0.001, "0.001" passes and "0" does not.
            if (value < low || value > 1.0e6) return "must be from " + range + " seconds, not " + text;
            // To CLI11 an empty string means the value is valid.
            return "";
        },
        "");
}

}  // namespace

// One wording for runTool, parseArguments and commandLineMistake, which are all handed it.
std::string usage() {
    return "Usage: tallix-render [SONG] [-o FILE] [--out DIR] [--contact-sheet FILE] [--checksums] [options]\n"
           "Run 'tallix-render --help' for the options.";
}

namespace {

// What options hold before the command line is checked as a whole.
struct Given {
    // Stays text until commandProblem parses it into options.size.
    std::string size;
    // The zeros here and below do not mean "not given"; the options' counts decide whether these
    // numbers are used.
    long long frames = 0;
    double seconds = 0.0;
    // The CLI::App owns these three, so they are valid only while it lives. addOptions must set
    // them before commandProblem, which does not test for null.
    CLI::Option* sizeOption = nullptr;
    CLI::Option* framesOption = nullptr;
    CLI::Option* secondsOption = nullptr;
};

// CLI11 keeps references to the variables bound here and writes to them while parsing, so both
// structs must outlive the parse and stay where they are.
void addOptions(CLI::App& app, Options& options, Given& given) {
    app.add_option("SONG", options.song,
                   "Audio file that libsndfile reads: WAV, FLAC, OGG/Vorbis, Opus, MP3, ...; - reads it from standard "
                   "input; without it (and without --waveform) the built-in demo track. E.g. song.flac")
        ->type_name("");
    app.add_option("--waveform", options.waveformPath,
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
    given.sizeOption = app.add_option("--size", given.size,
                                      "Trace W x H samples (each 1 to 8192), one pixel each, the view holding at least the plug-in's whole view "
                                      "(default: the plug-in's 175x90 as 2x2 blocks, 350x180). E.g. --size 1920x1080")
                           ->type_name("WxH");
    // This range alone does not bound the picture: commandProblem checks the scale again together
    // with the size.
    app.add_option("--scale", options.scale, "Enlarge the picture K times, by whole pixels (1 to 16, default 1). E.g. --scale 2")
        ->type_name("K")
        ->check(wholeNumber(1, 16));
    app.add_option("--fps", options.fps, "Frames per second, 1 to 1000 (default 40, the plug-in's 25 ms frame delay). E.g. --fps 60")
        ->type_name("N")
        ->check(wholeNumber(1, 1000));
    given.framesOption = app.add_option("--frames", given.frames,
                                        "Render N frames (past the end of the audio, silence) instead of ceil(duration "
                                        "x fps). E.g. --frames 100")
                             ->type_name("N")
                             ->check(wholeNumber(1, 100000000));
    given.secondsOption = app.add_option("--seconds", given.seconds, "Render S seconds' worth of frames. E.g. --seconds 12.5")
                              ->type_name("S")
                              ->check(secondsFrom(0.001, "0.001"));
    app.add_option("--start", options.start,
                   "Begin S seconds in, at the frame nearest to it; the orbits stand where the plug-in's would "
                   "(default 0). E.g. --start 30")
        ->type_name("S")
        ->check(secondsFrom(0.0, "0"));
    addJobsOption(app, options.jobs, 1024, "Render", "the output is the same");
    app.add_flag("--quiet", options.quiet, "No progress bar (drawn only when standard error is a terminal). E.g. --quiet");
    app.add_flag("--debug-log", options.debugLog,
                 "Print the tracer's debug lines on standard output, rendering one frame at a time, in order. E.g. "
                 "--debug-log");
    addVersionFlag(app, kProgram);
    // Giving both is a parse error, so at most one of options.frames and options.seconds gets a
    // value.
    given.framesOption->excludes(given.secondsOption);
    // Both options are looked up by name, so they must be registered before this line.
    app.get_option("--waveform")->excludes("SONG");

}

// The command line as a whole, once each option is fine on its own: what is
// wrong with it, or nothing.
std::optional<std::string> commandProblem(Options& options, const Given& given) {
    // Without --size the default size stays and sizeGiven remains false, which makes block() draw
    // two pixels a sample.
    if (given.sizeOption->count() > 0) {
        const auto parsed = parseSize(given.size);
        if (!parsed) {
            return "--size: expected WxH, whole numbers from 1 to " + std::to_string(kMaxSide) +
                   " (e.g. --size 1920x1080), not '" + given.size + "'";
        }
        options.size = *parsed;
        // Must be set before block() is called below: --size 1920x1080 --scale 2 makes 3840x2160,
        // where the default doubling would make it 7680x4320.
        options.sizeGiven = true;
    }
    // Options that are fine singly can be too much together: --size 1920x1080 --scale 10 makes
    // 19200x10800, and 19200 is over kMaxPicture.
    const long long pictureWidth = static_cast<long long>(options.size.width) * options.block();
    const long long pictureHeight = static_cast<long long>(options.size.height) * options.block();
    if (pictureWidth > kMaxPicture || pictureHeight > kMaxPicture) {
        return "--size and --scale make a picture of " + std::to_string(pictureWidth) + "x" + std::to_string(pictureHeight) +
               " pixels; at most " + std::to_string(kMaxPicture) + " each way";
    }
    // The optionals stay empty unless the option was given, so later code can tell an absent
    // length from a number.
    if (given.framesOption->count() > 0) options.frames = given.frames;
    if (given.secondsOption->count() > 0) options.seconds = given.seconds;
    // --debug-log by itself does not count as something to write.
    if (!options.picturesWanted() && !options.checksums) {
        return std::string("nothing to write: give -o FILE, --out DIR, --contact-sheet FILE or --checksums");
    }
    // Comes last because it looks at the file system, while the checks above need only the command
    // line.
    return outputProblem(options);
}

}  // namespace

// Fills result.options only when both stages pass; otherwise the result carries just the text and
// exit code.
ParsedCommand parseCommand(const std::vector<std::string>& args) {
    CLI::App app("Renders music to tallix pictures and videos: the spheres the plug-in ray-traces, frame for frame.",
                 kProgram);
    app.footer(kExamples);
    // Width of the help's name column; a longer name pushes its description to the next line.
    app.get_formatter()->column_width(34);
    Options options;
    Given given;
    addOptions(app, options, given);

    ParsedCommand result;
    // When parsing ends the run, whatever it left in options and given is dropped.
    if (const auto end = parseArguments(app, args, kProgram, usage())) {
        result.text = end->text;
        result.exitCode = end->exitCode;
        return result;
    }
    if (const auto problem = commandProblem(options, given)) {
        result.text = commandLineMistake(kProgram, *problem, usage());
        // Mistakes in the command as a whole end with 2; an end reached during parsing keeps the
        // code parseArguments chose.
        result.exitCode = 2;
        return result;
    }
    // Copied only now, because commandProblem has just completed size, frames and seconds in it.
    result.options = options;
    return result;
}

}  // namespace tallix
