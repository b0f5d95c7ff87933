/*
 * Turns the command line of tallix-live into a LiveOptions value, or into a text and an exit code
 * when the run ends at the parsing. CLI11 writes most values straight into the options as it
 * parses; the frame count and the window size go through local variables, because they need a step
 * afterwards. Rules between options are declared to CLI11 where it can express them and tested by
 * hand after the parse where it cannot. Mistakes found by hand end with exit code 2 and the short
 * usage text.
 */
#include "live_options.h"

#include <CLI/CLI.hpp>

#include "tools/common/command_line.h"
#include "tools/common/frame_size_text.h"

namespace tallix {

namespace {

constexpr const char* kProgram = "tallix-live";

// The footer of the help text. It describes the keys in prose only, so a key changed elsewhere has
// to be changed here as well.
const char* kExamples = R"(Examples:
  tallix-live                          what the desktop plays (the default output's monitor)
  tallix-live --source alsa_input.usb-mic
                                       a microphone, or another output's monitor
  tallix-live --list-sources           the sources to capture, the default marked
  tallix-live song.flac                plays a song and shows it, in time with the sound
  tallix-live *.flac                   plays songs in turn (n and p: the next and previous)

Keys: space pauses and resumes a song, left and right seek 5 s, up and down
(and the volume keys) set the volume, n and p go to the next and previous
song, q and Escape quit, f, F11 and a double click toggle fullscreen, + and -
resize, d toggles the detail mode (tracing at the window's own size, or at
a whole part of it that keeps up), s saves the frame shown as a PNG. A song
dropped on the window plays. The window's size and place are kept for the
next run, in $XDG_CONFIG_HOME/tallix.)";

}  // namespace

// The short usage, shown with a command line mistake; main also hands it to runTool.
std::string liveUsage() {
    return "Usage: tallix-live [SONG...] [--source NAME] [--list-sources] [options]\n"
           "Run 'tallix-live --help' for the options.";
}

// Declares the options, parses, then checks what depends on more than one value. CLI11 keeps
// references to the local variables bound here, so they have to outlive the parse.
ParsedLiveCommand parseLiveCommand(const std::vector<std::string>& args) {
    CLI::App app("Shows the tallix visualization live: what the desktop plays, any capture source, or a song.", kProgram);
    app.footer(kExamples);
    app.get_formatter()->column_width(30);

    LiveOptions options;
    // Kept apart from options.frames, which is optional: it is copied over only when --frames was
    // given, so that no limit stays distinct from a number.
    long long frames = 0;

    auto* song = app.add_option("SONG", options.songs,
                                "Play audio files that libsndfile reads (WAV, FLAC, OGG/Vorbis, Opus, MP3, ...) in turn and "
                                "show them; without one, capture. E.g. song.flac")
                     ->type_name("");
    auto* source = app.add_option("--source", options.source,
                                  "Capture this PulseAudio/PipeWire source instead of the default output's monitor. E.g. "
                                  "--source alsa_input.usb-mic")
                       ->type_name("NAME");
    auto* list = app.add_flag("--list-sources", options.listSources,
                              "List the capture sources, names and descriptions, the default marked, and exit.");
    addJobsOption(app, options.jobs, 256, "Trace the detail mode's rows", "the same pixels");
    auto* scaleOption = app.add_option("--scale", options.scale, "Open the window K times 350x180, 1 to 8 (default 1). E.g. --scale 2")
        ->type_name("K")
        ->check(wholeNumber(1, 8));
    // Bound as plain text, and split into width and height only after the parse has succeeded.
    std::string size;
    auto* sizeOption = app.add_option("--size", size,
                                      "Open the window at W x H pixels, at least 175x90, instead of --scale. E.g. --size "
                                      "1920x1080")
                           ->type_name("WxH");
    app.add_flag("--detail", options.detail, "Start in the detail mode (the d key).");
    app.add_flag("--fullscreen", options.fullscreen, "Start in fullscreen (the f key).");
    auto* framesOption = app.add_option("--frames", frames, "Stop after N frames shown. E.g. --frames 200")
                             ->type_name("N")
                             ->check(wholeNumber(1, 100000000));
    app.add_flag("--checksums", options.checksums,
                 "Print a line per frame shown on standard output: its name and colour-buffer checksum as "
                 "tallix-render --checksums prints them, then the two channels' levels: 'frame-0001 "
                 "0123456789abcdef 12 7'.");
    auto* exact = app.add_flag("--exact", options.exact,
                               "With a song: show every frame, frame k from sample floor((k - 1) x rate / 40), none "
                               "skipped, as fast as they trace, without sound; the checksums are tallix-render's.");
    app.add_flag("--stats", options.stats,
                 "Print frames shown and skipped, how far apart they came (and the spread), trace and display time, "
                 "and the capture's or the sound's latency once a second on standard error, and the totals at the "
                 "end.");
    app.add_option("--read-back", options.readBack,
                   "For tests: after the last frame, read the window's pixels back and write them as a PNG. E.g. "
                   "--read-back window.png")
        ->type_name("FILE");
    addVersionFlag(app, kProgram);
    // A song and a capture source cannot be combined, nor a song and the listing. Since --exact
    // needs a song, it cannot go with --source either.
    song->excludes(source);
    list->excludes(song);
    exact->needs(song);

    // The options are stored in the result only at the very end; the early returns carry just a
    // text and an exit code.
    ParsedLiveCommand result;
    // A value here means that the parse itself ended the run, so nothing below may rely on the
    // options.
    if (const auto end = parseArguments(app, args, kProgram, liveUsage())) {
        result.text = end->text;
        result.exitCode = end->exitCode;
        return result;
    }
    if (framesOption->count() > 0) options.frames = frames;
    // SONG takes a list, so a second song parses well and has to be turned down here when --exact
    // is set.
    if (options.exact && options.songs.size() > 1) {
        result.text = commandLineMistake(kProgram, "--exact: one song at a time", liveUsage());
        result.exitCode = 2;
        return result;
    }
    // Counts the options given instead of comparing values: --scale 1 equals the default and still
    // has to count as a size asked for.
    options.sized = scaleOption->count() > 0 || sizeOption->count() > 0;
    if (sizeOption->count() > 0) {
        const auto parsed = parseSize(size);
        // The test for an unreadable size comes first, as the others look into the parsed value.
        // 175x90 passes, 174x90 and 175x89 do not.
        if (!parsed || parsed->width < 175 || parsed->height < 90) {
            result.text = commandLineMistake(kProgram,
                                             "--size: expected WxH, from 175x90 to " + std::to_string(kMaxSide) + "x" +
                                                 std::to_string(kMaxSide) + " (e.g. --size 1920x1080), not '" + size + "'",
                                             liveUsage());
            result.exitCode = 2;
            return result;
        }
        // With both --size and --scale given, the scale stays in the options too; LiveWindow
        // prefers a width and height above 0.
        options.width = parsed->width;
        options.height = parsed->height;
    }
    result.options = options;
    return result;
}

}  // namespace tallix
