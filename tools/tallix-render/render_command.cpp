#include "render_command.h"

#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>

#include "audio_waveforms.h"
#include "checksum_line.h"
#include "contact_sheet.h"
#include "demo_track.h"
#include "frame_scheduler.h"
#include "pending_output.h"
#include "png_writer.h"
#include "progress.h"
#include "scratch_file.h"
#include "stop_signal.h"
#include "tool_error.h"
#include "tracer/trace_log.h"
#include "video_writer.h"
#include "wav_clip.h"
#include "waveform_file.h"

namespace tallix {

namespace {

using AudioOpener = std::function<std::unique_ptr<AudioSource>()>;

// The frames' source, and for audio a way to read the sound again from the
// start, for the video's sound track.
struct Input {
    std::unique_ptr<WaveformSource> waveforms;
    AudioOpener openAudio;
    std::string name;
};

Input openInput(const Options& options) {
    Input input;
    if (!options.waveformPath.empty()) {
        input.waveforms = std::make_unique<WaveformFile>(options.waveformPath);
        input.name = options.waveformPath;
        return input;
    }
    if (!options.song.empty()) {
        const std::string song = options.song;
        input.openAudio = [song] { return std::make_unique<SoundFile>(song); };
        input.name = song;
    } else {
        const auto samples = std::make_shared<const std::vector<short>>(demoTrack());
        input.openAudio = [samples] { return std::make_unique<MemoryAudio>(*samples, kDemoSampleRate, kDemoChannels); };
        input.name = "the demo track";
    }
    input.waveforms = std::make_unique<AudioWaveforms>(input.openAudio(), options.fps);
    return input;
}

struct FrameRange {
    long long first = 0;
    long long count = 0;
};

FrameRange frameRange(const Options& options, const Input& input) {
    FrameRange range;
    range.first = std::llround(options.start * options.fps);
    if (options.frames) {
        range.count = *options.frames;
    } else if (options.seconds) {
        // A hair below, so that 0.1 s at 30 fps is 3 frames, not 4.
        range.count = static_cast<long long>(std::ceil(*options.seconds * options.fps - 1e-9));
    } else {
        range.count = input.waveforms->frameCount() - range.first;
    }
    if (range.count <= 0) {
        if (input.waveforms->frameCount() == 0) throw ToolError(1, "nothing to render: " + input.name + " is empty");
        throw ToolError(2, "nothing to render: --start is past the end of " + input.name + "\n" + usage());
    }
    return range;
}

std::string ffmpegProgram() {
    const std::string ffmpeg = findProgram("ffmpeg");
    if (ffmpeg.empty()) {
        throw ToolError(1,
                        "making a video needs the ffmpeg program, which is not on PATH; install the Debian package "
                        "ffmpeg (apt-get install ffmpeg)");
    }
    return ffmpeg;
}

bool isTerminal(int fd) { return isatty(fd) == 1; }

}  // namespace

int runRender(const Options& options) {
    setTraceLog(options.debugLog ? &std::cout : nullptr);

    std::optional<VideoFormat> format;
    std::string ffmpeg;
    if (!options.videoPath.empty()) {
        format = videoFormatFor(options.videoPath);
        if (!format) {
            throw ToolError(2, "-o " + options.videoPath + ": not a video type this tool makes (.mp4, .webm, .mkv, .gif)\n" +
                                  usage());
        }
        ffmpeg = ffmpegProgram();
    }

    Input input = openInput(options);
    const FrameRange range = frameRange(options, input);

    // Outputs, each under a temporary name until the render is complete.
    std::unique_ptr<PendingFile> video;
    std::unique_ptr<PendingDirectory> frames;
    std::unique_ptr<PendingFile> sheetFile;
    if (format) video = std::make_unique<PendingFile>(options.videoPath);
    if (!options.framesDir.empty()) frames = std::make_unique<PendingDirectory>(options.framesDir);
    if (!options.sheetPath.empty()) sheetFile = std::make_unique<PendingFile>(options.sheetPath);

    // The sound of exactly the frames rendered, for the video to carry.
    std::unique_ptr<ScratchFile> sound;
    int soundChannels = 0;
    if (format && carriesAudio(*format) && input.openAudio) {
        sound = std::make_unique<ScratchFile>(".wav");
        const auto audio = input.openAudio();
        const int rate = audio->format().sampleRate;
        soundChannels = audio->format().channels;
        const long long first = frameStartSample(range.first, rate, options.fps);
        const long long end = frameStartSample(range.first + range.count, rate, options.fps);
        writeWavClip(*audio, first, end - first, sound->path());
    }

    FramePlan plan;
    plan.first = range.first;
    plan.size = options.size;
    plan.block = options.picturesWanted() ? options.block() : 0;
    const long long width = static_cast<long long>(plan.size.width) * plan.block;
    const long long height = static_cast<long long>(plan.size.height) * plan.block;

    std::unique_ptr<VideoWriter> writer;
    if (format) {
        VideoSettings settings;
        settings.ffmpeg = ffmpeg;
        settings.path = video->tempPath();
        settings.format = *format;
        settings.width = static_cast<int>(width);
        settings.height = static_cast<int>(height);
        settings.fps = options.fps;
        settings.audioPath = sound ? sound->path() : "";
        settings.audioChannels = soundChannels;
        writer = std::make_unique<VideoWriter>(settings);
    }

    ContactSheet sheet(range.count);
    if (options.checksums || frames || writer) {
        for (long long position = 0; position < range.count; ++position) plan.positions.push_back(position);
    } else {
        plan.positions = sheet.frames();  // a contact sheet alone needs only its own frames
    }

    // The bar is for a person watching; it stays off the line when checksums
    // or debug lines are printed to the same terminal.
    const bool stdoutBusy = isTerminal(STDOUT_FILENO) && (options.checksums || options.debugLog);
    const bool interactive = !options.quiet && isTerminal(STDERR_FILENO) && !stdoutBusy;
    Progress progress(static_cast<long long>(plan.positions.size()), interactive);
    long long done = 0;
    const auto deliver = [&](const RenderedFrame& frame) {
        if (options.checksums) {
            std::cout << checksumLine(frame.position + 1, frame.checksum) << '\n';
            if (!std::cout) throw ToolError(1, "cannot write the checksums to standard output");
        }
        if (frames) writePng(frames->tempPath() + "/" + frameFileName(frame.position + 1), frame.picture);
        if (writer) writer->write(frame.picture);
        if (sheetFile) sheet.add(frame.position, frame.picture);
        progress.update(++done);
    };

    const int jobs = options.debugLog ? 1 : options.jobs;
    FrameScheduler scheduler(jobs);
    bool complete = false;
    try {
        complete = scheduler.run(plan, *input.waveforms, deliver, [] { return stopSignal() != 0; });
    } catch (...) {
        progress.finish();
        throw;
    }
    progress.finish();
    std::cout.flush();

    if (complete && writer) writer->finish();
    if (complete && sheetFile) writePng(sheetFile->tempPath(), sheet.compose());
    // A stop asked for while ffmpeg finished still leaves nothing behind.
    if (!complete || stopSignal() != 0) {
        const int signal = stopSignal();
        std::fprintf(stderr, "tallix-render: interrupted by %s after %lld of %lld frames; unfinished output removed\n",
                     signal == SIGTERM ? "SIGTERM" : "Ctrl-C (SIGINT)", done, static_cast<long long>(plan.positions.size()));
        return 128 + signal;
    }

    if (video) video->commit();
    if (frames) frames->commit();
    if (sheetFile) sheetFile->commit();
    if (interactive) {
        std::string written;
        for (const std::string& path : {options.videoPath, options.framesDir, options.sheetPath}) {
            if (!path.empty()) written += (written.empty() ? "" : ", ") + path;
        }
        std::fprintf(stderr, "tallix-render: wrote %s\n", written.c_str());
    }
    return 0;
}

}  // namespace tallix
