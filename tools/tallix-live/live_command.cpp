#include "live_command.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "audio_waveforms.h"
#include "checksum_line.h"
#include "live_window.h"
#include "png_writer.h"
#include "plugin/color_buffer.h"
#include "plugin/screen_color.h"
#include "pulse_capture.h"
#include "pulse_sources.h"
#include "row_workers.h"
#include "song.h"
#include "song_player.h"
#include "stop_signal.h"
#include "tool_error.h"
#include "tracer/trace_log.h"

namespace tallix {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFps = 40;
constexpr double kSeekSeconds = 5.0;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// What the keys and the window asked for since the last look.
struct Requests {
    bool quit = false;
    bool togglePause = false;
    int seekSteps = 0;
    bool save = false;
    bool redraw = false;
};

// How long a frame took to trace, and to turn into pixels and show.
struct FrameTimes {
    double traceMs = 0.0;
    double displayMs = 0.0;
};

// Counters for --stats, over the last second and in all.
struct Stats {
    long long shown = 0, skipped = 0;
    long long totalShown = 0, totalSkipped = 0;
    double traceMs = 0.0, traceMaxMs = 0.0;
    double displayMs = 0.0, displayMaxMs = 0.0;
    double latencyMs = 0.0, latencyMaxMs = 0.0;
    Clock::time_point since = Clock::now();

    void frame(const FrameTimes& times, double latency) {
        ++shown;
        ++totalShown;
        traceMs += times.traceMs;
        traceMaxMs = std::max(traceMaxMs, times.traceMs);
        displayMs += times.displayMs;
        displayMaxMs = std::max(displayMaxMs, times.displayMs);
        latencyMs += latency;
        latencyMaxMs = std::max(latencyMaxMs, latency);
    }
    void skip(long long count) {
        skipped += count;
        totalSkipped += count;
    }
    // `latencyName` null: no latency to speak of.
    void printEachSecond(const char* latencyName) {
        if (msSince(since) < 1000.0) return;
        const double n = static_cast<double>(std::max(1LL, shown));
        std::string latency;
        if (latencyName != nullptr) {
            char text[96];
            std::snprintf(text, sizeof text, "; %s %.1f ms (max %.1f)", latencyName, latencyMs / n, latencyMaxMs);
            latency = text;
        }
        std::fprintf(stderr,
                     "tallix-live: %lld frames shown, %lld skipped; trace %.1f ms (max %.1f), display %.1f ms (max %.1f)%s\n",
                     shown, skipped, traceMs / n, traceMaxMs, displayMs / n, displayMaxMs, latency.c_str());
        shown = skipped = 0;
        traceMs = traceMaxMs = displayMs = displayMaxMs = latencyMs = latencyMaxMs = 0.0;
        since = Clock::now();
    }
};

// With --stats, the totals once the run ends, however it ends.
struct StatsTotals {
    const Stats& stats;
    bool wanted;
    ~StatsTotals() {
        if (!wanted) return;
        std::fprintf(stderr, "tallix-live: in all %lld frames shown, %lld skipped\n", stats.totalShown, stats.totalSkipped);
    }
};

// Traces and shows numbered frames, prints their checksum lines, saves them.
class FrameShow {
public:
    // `digits`: of the frame numbers in the checksum lines, those of the last
    // frame's as tallix-render prints them (4 when there is no last frame).
    FrameShow(const LiveOptions& options, LiveWindow& window, int digits)
        : options_(options), window_(window), workers_(options.jobs), digits_(digits) {}

    long long shown() const { return shown_; }
    bool done() const { return options_.frames && shown_ >= *options_.frames; }

    // Frame `number` (from 1) of `waveform`, its orbits advanced `number` times.
    FrameTimes frame(long long number, const Waveform& waveform, bool last) {
        std::copy(&waveform[0][0], &waveform[0][0] + sizeof(Waveform), &waveform_[0][0]);
        number_ = number;
        ++shown_;
        const bool finalFrame = last || done();
        const FrameTimes times = draw(finalFrame && !options_.readBack.empty());
        if (options_.checksums) {
            const ChannelLevels levels = measureLevels(waveform_);
            std::cout << checksumLine(number, colorBufferChecksum(image_.data(), size_.width * size_.height), digits_) << ' '
                      << levels[0] << ' ' << levels[1] << '\n';
            std::cout.flush();
            if (!std::cout) throw ToolError(1, "cannot write the checksums to standard output");
        }
        return times;
    }

    // The frame shown, again: for a new window size or mode.
    void redraw() {
        if (number_ > 0) draw(false);
    }

    void save() const {
        if (number_ == 0) return;
        Picture picture;
        const int block = window_.detail() ? 1 : kBlockSize;
        picture.width = size_.width * block;
        picture.height = size_.height * block;
        picture.rgb = screenPixels(image_.data(), size_.width, size_.height, block);
        char name[64];
        std::string path;
        // A name made here and now, never one already there: not even a
        // dangling symlink, which would lead the picture somewhere else.
        for (int n = 1;; ++n) {
            std::snprintf(name, sizeof name, n == 1 ? "tallix-live-frame-%04lld.png" : "tallix-live-frame-%04lld-%d.png",
                          number_, n);
            path = (std::filesystem::current_path() / name).string();
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                close(fd);
                break;
            }
            if (errno != EEXIST) {
                std::fprintf(stderr, "tallix-live: cannot write '%s': %s\n", path.c_str(), std::strerror(errno));
                return;
            }
        }
        try {
            writePng(path, picture);
            std::fprintf(stderr, "tallix-live: saved frame %lld as %s\n", number_, path.c_str());
        } catch (const ToolError& error) {
            unlink(path.c_str());
            std::fprintf(stderr, "tallix-live: %s\n", error.what());
        }
    }

private:
    FrameTimes draw(bool readBack) {
        const Clock::time_point start = Clock::now();
        // The plug-in advances before it renders: frame n uses n steps.
        if (advanced_ > number_) {
            angles_ = OrbitAngles{};
            advanced_ = 0;
        }
        for (; advanced_ < number_; ++advanced_) angles_.advance();
        size_ = window_.traceSize();
        image_.resize(static_cast<std::size_t>(size_.width) * size_.height);
        pixels_.resize(image_.size() * 3);
        workers_.render(waveform_, angles_, image_.data(), size_, pixels_.data());
        FrameTimes times;
        times.traceMs = msSince(start);
        const Clock::time_point traced = Clock::now();
        Picture pixels;
        window_.show(pixels_.data(), size_, readBack ? &pixels : nullptr);
        times.displayMs = msSince(traced);
        if (readBack) writePng(options_.readBack, pixels);
        return times;
    }

    const LiveOptions& options_;
    LiveWindow& window_;
    RowWorkers workers_;
    int digits_;
    Waveform waveform_ = {};
    long long number_ = 0;
    long long shown_ = 0;
    OrbitAngles angles_;
    long long advanced_ = 0;
    FrameSize size_;
    std::vector<Rgb> image_;
    std::vector<std::uint8_t> pixels_;  // image_ as the screen's pixels
};

Requests pollEvents(LiveWindow& window) {
    Requests requests;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) requests.quit = true;
        if (event.type == SDL_WINDOWEVENT &&
            (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_EXPOSED)) {
            requests.redraw = true;
        }
        if (event.type != SDL_KEYDOWN) continue;
        switch (event.key.keysym.sym) {
            case SDLK_q:
            case SDLK_ESCAPE: requests.quit = true; break;
            case SDLK_SPACE: requests.togglePause = !requests.togglePause; break;
            case SDLK_LEFT: --requests.seekSteps; break;
            case SDLK_RIGHT: ++requests.seekSteps; break;
            case SDLK_f:
            case SDLK_F11: window.toggleFullscreen(); break;
            case SDLK_PLUS:
            case SDLK_EQUALS:
            case SDLK_KP_PLUS: window.resizeBy(1); break;
            case SDLK_MINUS:
            case SDLK_KP_MINUS: window.resizeBy(-1); break;
            case SDLK_d:
                window.toggleDetail();
                requests.redraw = true;
                break;
            case SDLK_s: requests.save = true; break;
            default: break;
        }
    }
    return requests;
}

int stopped() { return 128 + stopSignal(); }

int runCapture(const LiveOptions& options) {
    const ServerSources server = queryServerSources();
    const std::string source = chooseSource(server, options.source);
    LiveWindow window(options.scale, FrameSize{options.width, options.height}, options.detail);
    FrameShow show(options, window, frameNumberDigits(0));
    PulseCapture capture(source, options.source);
    Stats stats;
    const StatsTotals totals{stats, options.stats};
    long long seen = 0, last = 0;
    while (!show.done()) {
        if (stopSignal() != 0) return stopped();
        const Requests requests = pollEvents(window);
        if (requests.quit) return 0;
        if (requests.redraw) show.redraw();
        if (requests.save) show.save();
        const CaptureSnapshot snapshot = capture.waitBeyond(seen, std::chrono::milliseconds(10));
        seen = snapshot.total;
        const long long number = snapshot.total * kFps / PulseCapture::kRate;
        if (number <= last) continue;
        // A frame already behind the sound is skipped, never queued.
        stats.skip(number - last - 1);
        const Clock::time_point start = Clock::now();
        const FrameTimes times = show.frame(number, snapshot.waveform, false);
        // From the newest sample's capture to the frame on screen.
        stats.frame(times, snapshot.latencyMs + msSince(start));
        last = number;
        if (options.stats) stats.printEachSecond("capture latency");
    }
    return 0;
}

int runSong(const LiveOptions& options) {
    SongPlayer player(Song(options.song));
    const long long count = frameCountFor(player.length(), player.sampleRate(), kFps);
    LiveWindow window(options.scale, FrameSize{options.width, options.height}, options.detail);
    FrameShow show(options, window, frameNumberDigits(count));
    player.start();
    Stats stats;
    const StatsTotals totals{stats, options.stats};
    long long last = 0;
    bool seeked = false;
    while (!show.done()) {
        if (stopSignal() != 0) return stopped();
        const Requests requests = pollEvents(window);
        if (requests.quit) return 0;
        if (requests.togglePause) player.setPaused(!player.paused());
        if (requests.seekSteps != 0) {
            player.seekBy(requests.seekSteps * kSeekSeconds);
            seeked = true;
        }
        if (requests.redraw) show.redraw();
        if (requests.save) show.save();
        const long long number = std::min(count, player.heard() * kFps / player.sampleRate() + 1);
        if (number == last) {
            if (player.ended()) return 0;
            SDL_Delay(1);
            continue;
        }
        if (number > last && !seeked) stats.skip(number - last - 1);
        seeked = false;
        Waveform waveform;
        player.waveformAt(frameStartSample(number - 1, player.sampleRate(), kFps), waveform);
        stats.frame(show.frame(number, waveform, number == count), player.bufferMs());
        last = number;
        if (options.stats) stats.printEachSecond("sound latency");
    }
    return 0;
}

int runExact(const LiveOptions& options) {
    // Counted from the samples that decode, as tallix-render counts them.
    const Song song(options.song);
    long long decoded = 0;
    {
        const auto file = song.open();
        decoded = frameCountFor(decodedSampleFrames(*file), file->format().sampleRate, kFps);
    }
    if (decoded == 0) throw ToolError(1, "nothing to render: " + song.name() + " is empty");
    AudioWaveforms waveforms(song.open(), kFps);
    const long long count = options.frames ? *options.frames : decoded;
    LiveWindow window(options.scale, FrameSize{options.width, options.height}, options.detail);
    FrameShow show(options, window, frameNumberDigits(count));
    Stats stats;
    const StatsTotals totals{stats, options.stats};
    bool paused = false;
    for (long long number = 1; number <= count;) {
        if (stopSignal() != 0) return stopped();
        const Requests requests = pollEvents(window);
        if (requests.quit) return 0;
        if (requests.togglePause) paused = !paused;
        if (requests.redraw) show.redraw();
        if (requests.save) show.save();
        if (paused) {
            SDL_Delay(10);
            continue;
        }
        Waveform waveform;
        waveforms.waveformAt(number - 1, waveform);
        stats.frame(show.frame(number, waveform, number == count), 0.0);
        ++number;
        if (options.stats) stats.printEachSecond(nullptr);
    }
    return 0;
}

}  // namespace

int runLive(const LiveOptions& options) {
    setTraceLog(nullptr);
    if (options.listSources) {
        std::cout << sourceListing(queryServerSources()) << '\n';
        return 0;
    }
    // Ctrl-C and SIGTERM are the tool's own (installStopHandlers), not SDL's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct SdlQuit {
        ~SdlQuit() { SDL_Quit(); }
    } sdlQuit;
    if (options.exact) return runExact(options);
    if (!options.song.empty()) return runSong(options);
    return runCapture(options);
}

}  // namespace tallix
