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

#include "audio_waveforms.h"
#include "checksum_line.h"
#include "contact_sheet.h"
#include "demo_track.h"
#include "frame_scheduler.h"
#include "pending_output.h"
#include "png_writer.h"
#include "progress.h"
#include "scratch_file.h"
#include "song.h"
#include "stop_signal.h"
#include "tool_error.h"
#include "tracer/trace_log.h"
#include "video_writer.h"
#include "wav_clip.h"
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
        throw ToolError(2, "nothing to render: --start is past the end of " + input.name + "\n" + usage());
    }
    return range;
}

// The file a name stands for, through symlinks ("-": the standard stream
// `fd`); none when there is nothing there yet.
std::optional<struct stat> fileAt(const std::string& path, int fd) {
    struct stat status {};
    if (path == "-" && fd >= 0 ? fstat(fd, &status) != 0 : stat(path.c_str(), &status) != 0) return std::nullopt;
    return status;
}

bool sameFile(const std::optional<struct stat>& a, const std::optional<struct stat>& b) {
    return a && b && a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

std::string lowerExtension(const std::string& path) {
    std::string extension = fs::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool isTerminal(int fd) { return isatty(fd) == 1; }

// Refuses, before anything is read or written, the outputs that would
// destroy an input or mix with another output on standard output.
void checkOutputs(const Options& options) {
    struct Named {
        std::string what;
        std::string path;
        int fd;  // the stream "-" stands for, or -1
    };
    std::vector<Named> inputs;
    if (!options.song.empty()) inputs.push_back({"the song", options.song, STDIN_FILENO});
    if (!options.waveformPath.empty()) inputs.push_back({"the waveform file", options.waveformPath, -1});
    std::vector<Named> outputs;
    if (!options.videoPath.empty()) outputs.push_back({"-o", options.videoPath, STDOUT_FILENO});
    if (!options.sheetPath.empty()) outputs.push_back({"--contact-sheet", options.sheetPath, STDOUT_FILENO});
    if (!options.framesDir.empty()) outputs.push_back({"--out", options.framesDir, -1});

    for (const Named& input : inputs) {
        const auto source = fileAt(input.path, input.fd);
        if (!source || !S_ISREG(source->st_mode)) continue;  // only a regular file can be overwritten
        const bool stream = input.path == "-" && input.fd >= 0;
        const std::string name = stream ? "standard input" : input.path;
        for (const Named& output : outputs) {
            if (sameFile(fileAt(output.path, output.fd), source)) {
                throw ToolError(2, output.what + " " + output.path + " is the same file as " + input.what + " " + name +
                                       "; refusing to write over it\n" + usage());
            }
        }
        // The frames of --out DIR replace the frame-*.png files in it.
        if (!options.framesDir.empty() && !stream) {
            const fs::path in(followSymlinks(input.path));
            const auto folder = fileAt(in.parent_path().empty() ? "." : in.parent_path().string(), -1);
            if (isFrameFileName(in.filename().string()) && sameFile(fileAt(options.framesDir, -1), folder)) {
                throw ToolError(2, "--out " + options.framesDir + " holds " + input.what + " " + input.path +
                                       ", which its frames would replace\n" + usage());
            }
        }
    }

    // A forgotten name after --contact-sheet takes the next argument, the song.
    if (!options.sheetPath.empty() && options.sheetPath != "-") {
        // A symlink (/dev/stdout among them) names its target on purpose.
        struct stat link {};
        const bool plainName = lstat(options.sheetPath.c_str(), &link) != 0 || S_ISREG(link.st_mode);
        if (plainName && lowerExtension(options.sheetPath) != ".png") {
            throw ToolError(2, "--contact-sheet " + options.sheetPath + ": a contact sheet is a PNG file; give a name ending in .png\n" +
                                   usage());
        }
    }

    const auto standardOutput = fileAt("-", STDOUT_FILENO);
    std::vector<std::string> onStandardOutput;
    // Checksum and debug lines share standard output by design; a file does not.
    if (options.checksums || options.debugLog) onStandardOutput.push_back(options.checksums ? "--checksums" : "--debug-log");
    for (const Named& output : outputs) {
        if (output.fd < 0) continue;
        if (output.path == "-" || (!isTerminal(STDOUT_FILENO) && sameFile(fileAt(output.path, -1), standardOutput))) {
            onStandardOutput.push_back(output.what + " " + output.path);
        }
    }
    if (onStandardOutput.size() > 1) {
        throw ToolError(2, onStandardOutput[0] + " and " + onStandardOutput[1] + " would both write to standard output\n" +
                               usage());
    }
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

}  // namespace

int runRender(const Options& options) {
    setTraceLog(options.debugLog ? &std::cout : nullptr);
    setSoundFileWarnings(!options.quiet);

    std::optional<VideoFormat> format;
    std::string ffmpeg;
    if (!options.videoPath.empty()) {
        // Standard output gets the container that carries everything and
        // that players read as a stream.
        format = options.videoPath == "-" ? VideoFormat::Mkv : videoFormatFor(options.videoPath);
        if (!format) {
            throw ToolError(2, "-o " + options.videoPath + ": not a video type this tool makes (.mp4, .webm, .mkv, .gif)\n" +
                                  usage());
        }
        ffmpeg = ffmpegProgram();
    }
    checkOutputs(options);

    Input input = openInput(options);
    const FrameRange range = frameRange(options, input);

    // Outputs, each under a temporary name until the render is complete.
    std::unique_ptr<PendingFile> video;
    std::unique_ptr<PendingDirectory> frames;
    std::unique_ptr<PendingFile> sheetFile;
    if (format) video = std::make_unique<PendingFile>(options.videoPath);
    if (!options.framesDir.empty()) frames = std::make_unique<PendingDirectory>(options.framesDir);
    if (!options.sheetPath.empty()) sheetFile = std::make_unique<PendingFile>(options.sheetPath);

    // The sound of exactly the frames rendered, for the video to carry,
    // silence where the frames run past the end of the audio.
    std::unique_ptr<ScratchFile> sound;
    int soundChannels = 0;
    if (format && carriesAudio(*format) && input.openAudio) {
        const auto audio = input.openAudio();
        const int rate = audio->format().sampleRate;
        if (rate < kLowestVideoSoundRate) {
            std::fprintf(stderr, "tallix-render: warning: %s has a sample rate of %d Hz, below the %d Hz a video's sound needs; the video has no sound\n",
                         input.name.c_str(), rate, kLowestVideoSoundRate);
        } else {
            sound = std::make_unique<ScratchFile>(".wav");
            soundChannels = audio->format().channels;
            const long long first = frameStartSample(range.first, rate, options.fps);
            const long long end = frameStartSample(range.first + range.count, rate, options.fps);
            writeWavClip(*audio, first, end - first, sound->path());
        }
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
    // Frame names as wide as the last one's number, so that they sort in order.
    const int digits = frameNumberDigits(range.count);
    const auto checkStandardOutput = [&options] {
        if (std::cout) return;
        if (errno == EPIPE) throw OutputClosed();
        throw ToolError(1, std::string("cannot write the ") + (options.checksums ? "checksums" : "debug lines") +
                               " to standard output");
    };
    long long done = 0;
    const auto deliver = [&](const RenderedFrame& frame) {
        if (options.checksums) {
            std::cout << checksumLine(frame.position + 1, frame.checksum, digits) << '\n';
        }
        if (options.checksums || options.debugLog) checkStandardOutput();
        if (frames) writePng(frames->tempPath() + "/" + frameFileName(frame.position + 1, digits), frame.picture);
        if (writer) writer->write(frame.picture);
        if (sheetFile) sheet.add(frame.position, frame.picture);
        progress.update(++done);
    };

    const int jobs = options.debugLog ? 1 : options.jobs;
    FrameScheduler scheduler(jobs);
    bool complete = false;
    try {
        complete = scheduler.run(plan, *input.waveforms, deliver, [] { return stopSignal() != 0; });
        std::cout.flush();
        if (options.checksums || options.debugLog) checkStandardOutput();
    } catch (...) {
        progress.finish();
        throw;
    }
    progress.finish();

    if (complete && writer) complete = writer->finish([] { return stopSignal() != 0; });
    if (complete && sheetFile) writePng(sheetFile->tempPath(), sheet.compose());
    // A stop asked for while ffmpeg finished still leaves nothing behind.
    if (!complete || stopSignal() != 0) {
        const int signal = stopSignal();
        std::fprintf(stderr, "tallix-render: interrupted by %s after %lld of %lld frames; unfinished output removed\n",
                     stopSignalName(signal), done, static_cast<long long>(plan.positions.size()));
        return 128 + signal;
    }

    if (video) video->commit();
    if (frames) frames->commit();
    if (sheetFile) sheetFile->commit();
    if (interactive) {
        std::string written;
        for (const std::string& path : {options.videoPath, options.framesDir, options.sheetPath}) {
            if (!path.empty()) written += (written.empty() ? "" : ", ") + (path == "-" ? std::string("standard output") : path);
        }
        if (!written.empty()) std::fprintf(stderr, "tallix-render: wrote %s\n", written.c_str());
    }
    return 0;
}

}  // namespace tallix
