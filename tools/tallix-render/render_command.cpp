#include "render_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "tools/common/audio_waveforms.h"
#include "tools/common/checksum_line.h"
#include "contact_sheet.h"
#include "demo_track.h"
#include "frame_scheduler.h"
#include "output_checks.h"
#include "pending_output.h"
#include "tools/common/png_writer.h"
#include "progress.h"
#include "scratch_file.h"
#include "tools/common/song.h"
#include "tools/common/stop_signal.h"
#include "tools/common/tool_error.h"
#include "tracer/trace_log.h"
#include "video_writer.h"
#include "waveform_file.h"

namespace tallix {

namespace {

namespace fs = std::filesystem;

using AudioOpener = std::function<std::unique_ptr<AudioSource>()>;

// The lowest sample rate a video's sound is made from: the telephone's, the
// least that AAC, Opus and FLAC in their containers all take.
constexpr int kLowestVideoSoundRate = 8000;

// The frames' source, and for audio a way to read the sound again from the
// start, for the video's sound track and for counting what really decodes.
struct Input {
    std::unique_ptr<WaveformSource> waveforms;
    AudioOpener openAudio;
    std::string name;
    std::shared_ptr<const Song> song;
};

Input openInput(const Options& options) {
    Input input;
    if (!options.waveformPath.empty()) {
        input.waveforms = std::make_unique<WaveformFile>(options.waveformPath);
        input.name = options.waveformPath;
        return input;
    }
    if (!options.song.empty()) {
        input.song = std::make_shared<const Song>(options.song);
        input.openAudio = [song = input.song]() -> std::unique_ptr<AudioSource> { return song->open(); };
        input.name = input.song->name();
    } else {
        const auto samples = std::make_shared<const std::vector<short>>(demoTrack());
        input.openAudio = [samples] { return std::make_unique<MemoryAudio>(*samples, kDemoSampleRate, kDemoChannels); };
        input.name = "the demo track";
    }
    input.waveforms = std::make_unique<AudioWaveforms>(input.openAudio(), options.fps);
    return input;
}

// The frames the input covers: for audio, those of the samples that really
// decode, which a damaged or cut-off file's header overstates.
long long inputFrames(const Input& input, int fps) {
    if (!input.openAudio) return input.waveforms->frameCount();
    const auto audio = input.openAudio();
    return frameCountFor(decodedSampleFrames(*audio), audio->format().sampleRate, fps);
}

struct FrameRange {
    long long first = 0;
    long long count = 0;
};

FrameRange frameRange(const Options& options, const Input& input) {
    FrameRange range;
    range.first = std::llround(options.start * options.fps);
    std::optional<long long> total;
    if (options.frames) {
        range.count = *options.frames;
    } else if (options.seconds) {
        // A hair below, so that 0.1 s at 30 fps is 3 frames, not 4.
        range.count = static_cast<long long>(std::ceil(*options.seconds * options.fps - 1e-9));
    } else {
        total = inputFrames(input, options.fps);
        range.count = *total - range.first;
    }
    if (range.count <= 0) {
        if (total && *total == 0) throw ToolError(1, "nothing to render: " + input.name + " is empty");
        throw CommandLineError("nothing to render: --start is past the end of " + input.name);
    }
    return range;
}

bool isTerminal(int fd) { return isatty(fd) == 1; }

std::string ffmpegProgram() {
    const std::string ffmpeg = findProgram("ffmpeg");
    if (ffmpeg.empty()) {
        throw ToolError(1,
                        "making a video needs the ffmpeg program, which is not on PATH; install the Debian package "
                        "ffmpeg (apt-get install ffmpeg)");
    }
    return ffmpeg;
}

// Outputs, each under a temporary name until the render is complete: made
// before anything is read, so that one that cannot be written stops the run
// before its first frame.
struct Outputs {
    std::optional<VideoFormat> format;
    std::string ffmpeg;
    std::unique_ptr<PendingFile> video;
    std::unique_ptr<PendingDirectory> frames;
    std::unique_ptr<PendingFile> sheet;
};

Outputs openOutputs(const Options& options) {
    Outputs outputs;
    if (!options.videoPath.empty()) {
        // Standard output gets the container that carries everything and
        // that players read as a stream.
        outputs.format = options.videoPath == "-" ? VideoFormat::Mkv : videoFormatFor(options.videoPath);
        outputs.ffmpeg = ffmpegProgram();
        outputs.video = std::make_unique<PendingFile>(options.videoPath);
    }
    if (!options.framesDir.empty()) outputs.frames = std::make_unique<PendingDirectory>(options.framesDir, options.overwrite);
    if (!options.sheetPath.empty()) outputs.sheet = std::make_unique<PendingFile>(options.sheetPath);
    return outputs;
}

bool wantsSound(const Outputs& outputs, const Input& input) {
    return outputs.format && carriesAudio(*outputs.format) && input.openAudio;
}

// Refuses, before the song is counted, a rate the video's sound cannot carry.
void checkSoundRate(const Options& options, const Outputs& outputs, const Input& input) {
    if (!wantsSound(outputs, input) || *outputs.format != VideoFormat::Mkv) return;
    const int rate = input.openAudio()->format().sampleRate;
    if (rate >= kLowestVideoSoundRate && !flacCarriesRate(rate)) {
        throw CommandLineError("-o " + options.videoPath + ": the sound of a .mkv is FLAC, which cannot carry the " +
                               std::to_string(rate) + " Hz of " + input.name +
                               " (any rate below 65535 Hz, whole tens below 655350 Hz); .mp4 and .webm resample it");
    }
}

// The sound of exactly the frames rendered, for the video to carry, silence
// where the frames run past the end of the audio; none for a rate too low.
SoundClip soundClip(const Options& options, const Outputs& outputs, const Input& input, const FrameRange& range) {
    SoundClip clip;
    if (!wantsSound(outputs, input)) return clip;
    auto audio = input.openAudio();
    const int rate = audio->format().sampleRate;
    if (rate < kLowestVideoSoundRate) {
        std::fprintf(stderr, "tallix-render: warning: %s has a sample rate of %d Hz, below the %d Hz a video's sound needs; the video has no sound\n",
                     input.name.c_str(), rate, kLowestVideoSoundRate);
        return clip;
    }
    clip.first = frameStartSample(range.first, rate, options.fps);
    clip.count = frameStartSample(range.first + range.count, rate, options.fps) - clip.first;
    clip.source = std::move(audio);
    return clip;
}

std::unique_ptr<VideoWriter> startWriter(const Options& options, const Outputs& outputs, SoundClip sound,
                                         const FramePlan& plan) {
    if (!outputs.format) return nullptr;
    VideoSettings settings;
    settings.ffmpeg = outputs.ffmpeg;
    settings.path = outputs.video->tempPath();
    settings.format = *outputs.format;
    settings.width = plan.size.width * plan.block;
    settings.height = plan.size.height * plan.block;
    settings.fps = options.fps;
    settings.sound = sound.source != nullptr;
    settings.audioChannels = sound.source ? sound.source->format().channels : 0;
    return std::make_unique<VideoWriter>(settings, std::move(sound));
}

// Every output renamed into place, once all are complete.
void commitOutputs(const Options& options, Outputs& outputs, bool interactive) {
    if (outputs.video) outputs.video->commit();
    if (outputs.frames) outputs.frames->commit();
    if (outputs.sheet) outputs.sheet->commit();
    if (!interactive) return;
    std::string written;
    for (const std::string& path : {options.videoPath, options.framesDir, options.sheetPath}) {
        if (!path.empty()) written += (written.empty() ? "" : ", ") + (path == "-" ? std::string("standard output") : path);
    }
    if (!written.empty()) std::fprintf(stderr, "tallix-render: wrote %s\n", written.c_str());
}

// Whether a person watches standard error: the progress bar is for them,
// and it stays off the line when checksums or debug lines are printed to
// the same terminal.
bool watched(const Options& options) {
    const bool stdoutBusy = isTerminal(STDOUT_FILENO) && (options.checksums || options.debugLog);
    return !options.quiet && isTerminal(STDERR_FILENO) && !stdoutBusy;
}

struct Rendered {
    bool complete = false;  // false: a stop signal cut it short
    long long done = 0;
};

// Every frame of the plan rendered, in order, and handed to each output.
Rendered renderFrames(const Options& options, Input& input, const FramePlan& plan, long long count, Outputs& outputs,
                      VideoWriter* writer, ContactSheet& sheet) {
    Progress progress(static_cast<long long>(plan.positions.size()), watched(options));
    // Frame names as wide as the last one's number, so that they sort in order.
    const int digits = frameNumberDigits(count);
    const auto checkStandardOutput = [&options] {
        if (!(options.checksums || options.debugLog) || std::cout) return;
        if (errno == EPIPE) throw OutputClosed();
        throw ToolError(1, std::string("cannot write the ") + (options.checksums ? "checksums" : "debug lines") +
                               " to standard output");
    };
    Rendered rendered;
    const auto deliver = [&](const RenderedFrame& frame) {
        if (options.checksums) std::cout << checksumLine(frame.position + 1, frame.checksum, digits) << '\n';
        checkStandardOutput();
        if (outputs.frames) {
            const std::string name = frameFileName(frame.position + 1, digits);
            writePng(outputs.frames->tempPath() + "/" + name, frame.picture, (fs::path(options.framesDir) / name).string());
        }
        if (writer) writer->write(frame.picture);
        if (outputs.sheet) sheet.add(frame.position, frame.picture);
        progress.update(++rendered.done);
    };
    FrameScheduler scheduler(options.debugLog ? 1 : options.jobs);
    try {
        rendered.complete = scheduler.run(plan, *input.waveforms, deliver, [] { return stopSignal() != 0; });
        std::cout.flush();
        checkStandardOutput();
    } catch (...) {
        progress.finish();
        throw;
    }
    progress.finish();
    return rendered;
}

}  // namespace

int runRender(const Options& options) {
    setTraceLog(options.debugLog ? &std::cout : nullptr);
    setSoundFileWarnings(!options.quiet);

    Outputs outputs = openOutputs(options);
    Input input = openInput(options);
    checkSoundRate(options, outputs, input);
    const FrameRange range = frameRange(options, input);
    SoundClip sound = soundClip(options, outputs, input, range);

    FramePlan plan;
    plan.first = range.first;
    plan.size = options.size;
    plan.block = options.picturesWanted() ? options.block() : 0;
    const std::unique_ptr<VideoWriter> writer = startWriter(options, outputs, std::move(sound), plan);

    ContactSheet sheet(range.count);
    if (options.checksums || outputs.frames || writer) {
        for (long long position = 0; position < range.count; ++position) plan.positions.push_back(position);
    } else {
        plan.positions = sheet.frames();  // a contact sheet alone needs only its own frames
    }
    const Rendered rendered = renderFrames(options, input, plan, range.count, outputs, writer.get(), sheet);

    bool complete = rendered.complete;
    if (complete && writer) complete = writer->finish([] { return stopSignal() != 0; });
    if (complete && outputs.sheet) writePng(outputs.sheet->tempPath(), sheet.compose(), options.sheetPath);
    // A stop asked for while ffmpeg finished still leaves nothing behind.
    if (!complete || stopSignal() != 0) {
        const int signal = stopSignal();
        std::fprintf(stderr, "tallix-render: interrupted by %s after %lld of %lld frames; unfinished output removed\n",
                     stopSignalName(signal), rendered.done, static_cast<long long>(plan.positions.size()));
        return 128 + signal;
    }
    commitOutputs(options, outputs, watched(options));
    return 0;
}

}  // namespace tallix
