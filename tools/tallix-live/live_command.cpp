#include "live_command.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "tools/common/audio_waveforms.h"
#include "tools/common/checksum_line.h"
#include "live_window.h"
#include "tools/common/png_writer.h"
#include "frame/color_buffer.h"
#include "frame/detail_divisor.h"
#include "frame/frame_clock.h"
#include "frame/screen_color.h"
#include "pulse_capture.h"
#include "pulse_sources.h"
#include "tools/common/clock_text.h"
#include "tools/common/row_workers.h"
#include "tools/common/song.h"
#include "song_player.h"
#include "tools/common/stop_signal.h"
#include "tools/common/tool_error.h"
#include "window_place.h"
#include "tracer/trace_log.h"

namespace tallix {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFps = 40;
constexpr double kSeekSeconds = 5.0;
// How often a hidden window looks at its events and the sound.
constexpr int kHiddenWaitMs = 50;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// What the keys and the window asked for since the last look.
struct Requests {
    bool quit = false;
    bool togglePause = false;
    int seekSteps = 0;
    bool save = false;
    bool redraw = false;
    int songSteps = 0;    // n and p
    int volumeSteps = 0;  // up and down
    std::string dropped;  // a song dropped on the window
};

// How long a frame took to trace, and to turn into pixels and show.
struct FrameTimes {
    double traceMs = 0.0;
    double displayMs = 0.0;
    FrameSize detail{0, 0};  // the detail mode's size traced, else 0x0
    int divisor = 1;         // the window's size over it
};

// Counters for --stats, over the last second and in all.
struct Stats {
    long long shown = 0, skipped = 0;
    long long totalShown = 0, totalSkipped = 0;
    double traceMs = 0.0, traceMaxMs = 0.0;
    double displayMs = 0.0, displayMaxMs = 0.0;
    double latencyMs = 0.0, latencyMaxMs = 0.0;
    Clock::time_point since = Clock::now();

    // From one frame on screen to the next, for their spread.
    long long intervals = 0;
    double intervalSum = 0.0, intervalSquares = 0.0;
    Clock::time_point lastShown{};
    FrameTimes last;

    void frame(const FrameTimes& times, double latency) {
        last = times;
        const Clock::time_point now = Clock::now();
        if (lastShown != Clock::time_point{}) {
            const double ms = std::chrono::duration<double, std::milli>(now - lastShown).count();
            ++intervals;
            intervalSum += ms;
            intervalSquares += ms * ms;
        }
        lastShown = now;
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
        if (last.detail.width > 0) {
            char text[96];
            std::snprintf(text, sizeof text, "; detail %dx%d", last.detail.width, last.detail.height);
            latency += text;
            if (last.divisor > 1) {
                std::snprintf(text, sizeof text, ", enlarged %d times", last.divisor);
                latency += text;
            }
        }
        const double k = static_cast<double>(std::max(1LL, intervals));
        const double mean = intervalSum / k;
        const double spread = std::sqrt(std::max(0.0, intervalSquares / k - mean * mean));
        std::fprintf(stderr,
                     "tallix-live: %lld frames shown, %lld skipped, %.1f ms apart (sd %.1f); trace %.1f ms (max %.1f), "
                     "display %.1f ms (max %.1f)%s\n",
                     shown, skipped, mean, spread, traceMs / n, traceMaxMs, displayMs / n, displayMaxMs, latency.c_str());
        shown = skipped = intervals = 0;
        intervalSum = intervalSquares = 0.0;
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
        : options_(options), window_(window), digits_(digits) {}

    // Frames from 1 again, for another song, numbered with `digits` digits.
    void startSong(int digits) {
        digits_ = digits;
        number_ = 0;
    }

    long long shown() const { return shown_; }
    bool done() const { return options_.frames && shown_ >= *options_.frames; }

    // Frames that fell due while one was drawn.
    void skip(long long count) { second_.skipped += static_cast<int>(count); }

    // Frame `number` (from 1) of `waveform`, its orbits advanced `number` times.
    FrameTimes frame(long long number, const Waveform& waveform, bool last) {
        adaptDetail();
        std::copy(&waveform[0][0], &waveform[0][0] + sizeof(Waveform), &waveform_[0][0]);
        number_ = number;
        ++shown_;
        const bool finalFrame = last || done();
        const FrameTimes times = draw(finalFrame && !options_.readBack.empty());
        ++second_.shown;
        second_.busyMs += times.traceMs + times.displayMs;
        if (options_.checksums) {
            const ChannelLevels levels = measureLevels(waveform_);
            std::cout << checksumLine(number, colorBufferChecksum(image_.data(), size_.width * size_.height), digits_) << ' '
                      << levels[0] << ' ' << levels[1] << '\n';
            std::cout.flush();
            if (!std::cout) {
                // `--checksums | head -1`: the reader has what it wanted.
                if (errno == EPIPE) throw OutputClosed();
                throw ToolError(1, "cannot write the checksums to standard output");
            }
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
        std::error_code gone;
        const std::filesystem::path folder = std::filesystem::current_path(gone);
        if (gone) {
            std::fprintf(stderr, "tallix-live: cannot save frame %lld: the current folder is gone (%s)\n", number_,
                         gone.message().c_str());
            return;
        }
        // The frame's number as wide as in the checksum lines.
        const std::string line = checksumLine(number_, 0, digits_);
        const std::string stem = "tallix-live-" + line.substr(0, line.find(' '));
        std::string path;
        // A name made here and now, never one already there: not even a
        // dangling symlink, which would lead the picture somewhere else.
        for (int n = 1;; ++n) {
            path = (folder / (stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".png")).string();
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                close(fd);
                break;
            }
            if (errno != EEXIST) {
                std::fprintf(stderr, "tallix-live: cannot save frame %lld as '%s': %s\n", number_, path.c_str(),
                             std::strerror(errno));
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
    // Once a second, the detail mode's divisor from the second's frames; the
    // whole size again for a new window size or when detail is turned on.
    void adaptDetail() {
        const FrameSize whole = window_.detail() ? window_.traceSize() : FrameSize{0, 0};
        const bool newWindow = whole.width != detailWindow_.width || whole.height != detailWindow_.height;
        if (!newWindow && msSince(secondStart_) < 1000.0) return;
        if (newWindow) {
            detailWindow_ = whole;
            divisor_.reset();
        } else if (whole.width > 0 && divisor_.addSecond(second_)) {
            const FrameSize size = dividedSize(whole, divisor_.divisor());
            if (divisor_.divisor() == 1) {
                std::fprintf(stderr, "tallix-live: the detail mode traces the window's %dx%d again\n", whole.width,
                             whole.height);
            } else {
                std::fprintf(stderr,
                             "tallix-live: the detail mode traces %dx%d, the window's %dx%d divided by %d and shown "
                             "enlarged %d times, to keep up\n",
                             size.width, size.height, whole.width, whole.height, divisor_.divisor(), divisor_.divisor());
            }
        }
        second_ = DetailSecond{};
        secondStart_ = Clock::now();
    }

    FrameTimes draw(bool readBack) {
        const Clock::time_point start = Clock::now();
        size_ = window_.traceSize();
        if (window_.detail()) size_ = dividedSize(size_, divisor_.divisor());
        image_.resize(static_cast<std::size_t>(size_.width) * size_.height);
        pixels_.resize(image_.size() * 3);
        // The plug-in's 175x90 traces in a millisecond or two: threads only for
        // the detail mode, started the first time it is asked for.
        const bool large = window_.detail() && options_.jobs > 1;
        if (large && !manyWorkers_) manyWorkers_ = std::make_unique<RowWorkers>(options_.jobs);
        (large ? *manyWorkers_ : oneWorker_).render(waveform_, clock_.anglesOf(number_ - 1), image_.data(), size_, pixels_.data());
        FrameTimes times;
        if (window_.detail()) {
            times.detail = size_;
            times.divisor = divisor_.divisor();
        }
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
    RowWorkers oneWorker_{1};                  // the calling thread alone
    std::unique_ptr<RowWorkers> manyWorkers_;  // options_.jobs threads
    int digits_;
    Waveform waveform_ = {};
    long long number_ = 0;
    long long shown_ = 0;
    FrameClock clock_;
    FrameSize size_;
    DetailDivisor divisor_;
    FrameSize detailWindow_{0, 0};  // the window's size the divisor is for; 0x0 outside detail
    DetailSecond second_;
    Clock::time_point secondStart_ = Clock::now();
    std::vector<Rgb> image_;
    std::vector<std::uint8_t> pixels_;  // image_ as the screen's pixels
};

Requests pollEvents(LiveWindow& window) {
    Requests requests;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) requests.quit = true;
        if (event.type == SDL_DROPFILE) {
            if (event.drop.file != nullptr) requests.dropped = event.drop.file;
            SDL_free(event.drop.file);
        }
        if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT && event.button.clicks == 2) {
            window.toggleFullscreen();
        }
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
            case SDLK_n: ++requests.songSteps; break;
            case SDLK_p: --requests.songSteps; break;
            case SDLK_UP:
            case SDLK_VOLUMEUP: ++requests.volumeSteps; break;
            case SDLK_DOWN:
            case SDLK_VOLUMEDOWN: --requests.volumeSteps; break;
            default: break;
        }
    }
    return requests;
}

int stopped() { return 128 + stopSignal(); }

std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Keeps the window's place for the next run, however the run ends.
struct PlaceKeeper {
    const LiveWindow& window;
    ~PlaceKeeper() {
        if (const auto place = window.place()) saveWindowPlace(*place);
    }
};

// Until a song is dropped on the window: then `dropped` names it, and the
// capture ends for it to play.
int runCapture(const LiveOptions& options, std::string& dropped) {
    const ServerSources server = queryServerSources();
    const std::string source = chooseSource(server, options.source);
    LiveWindow window(options.scale, FrameSize{options.width, options.height}, options.detail,
                      options.sized ? std::nullopt : loadWindowPlace(), options.fullscreen);
    const PlaceKeeper keeper{window};
    FrameShow show(options, window, frameNumberDigits(0));
    PulseCapture capture(source, options.source);
    std::fprintf(stderr, "tallix-live: capturing %s\n", sourceTitle(server, source).c_str());
    window.setSubject(sourceTitle(server, source));
    Stats stats;
    const StatsTotals totals{stats, options.stats};
    long long seen = 0, last = 0;
    while (!show.done()) {
        if (stopSignal() != 0) return stopped();
        const Requests requests = pollEvents(window);
        if (requests.quit) return 0;
        if (!requests.dropped.empty()) {
            dropped = requests.dropped;
            return 0;
        }
        if (requests.redraw) show.redraw();
        if (requests.save) show.save();
        const CaptureSnapshot snapshot = capture.waitBeyond(seen, std::chrono::milliseconds(10));
        seen = snapshot.total;
        const long long number = snapshot.total * kFps / PulseCapture::kRate;
        if (!window.visible()) {
            // Nothing traced while nobody sees it; the capture runs on.
            last = number;
            SDL_WaitEventTimeout(nullptr, kHiddenWaitMs);
            continue;
        }
        if (number <= last) continue;
        // A frame already behind the sound is skipped, never queued.
        stats.skip(number - last - 1);
        show.skip(number - last - 1);
        const Clock::time_point start = Clock::now();
        const FrameTimes times = show.frame(number, snapshot.waveform, false);
        // From the newest sample's capture to the frame on screen.
        stats.frame(times, snapshot.latencyMs + msSince(start));
        last = number;
        if (options.stats) stats.printEachSecond("capture latency");
    }
    return 0;
}

// How one song's playing ended.
struct SongEnd {
    enum Kind { kPlayed, kSkipped, kQuit, kDone } kind = kPlayed;
    int exitCode = 0;     // kQuit: the run's
    int steps = 1;        // kSkipped: n and p, added up
    std::string dropped;  // kSkipped: a song to play next
};

SongEnd playSong(const LiveOptions& options, SongPlayer& player, LiveWindow& window, FrameShow& show, Stats& stats) {
    const int rate = player.sampleRate();
    const long long count = frameCountFor(player.length(), rate, kFps);
    show.startSong(frameNumberDigits(count));
    long long last = 0;
    bool seeked = false;
    Clock::time_point lastShown{};
    while (!show.done()) {
        if (stopSignal() != 0) return {SongEnd::kQuit, stopped(), 0, ""};
        const Requests requests = pollEvents(window);
        if (requests.quit) return {SongEnd::kQuit, 0, 0, ""};
        if (!requests.dropped.empty()) return {SongEnd::kSkipped, 0, 1, requests.dropped};
        if (requests.songSteps != 0) return {SongEnd::kSkipped, 0, requests.songSteps, ""};
        if (requests.volumeSteps != 0) {
            player.setVolume(player.volume() + 10 * requests.volumeSteps);
            std::fprintf(stderr, "tallix-live: volume %d%%\n", player.volume());
        }
        player.keepUp();
        if (requests.togglePause) player.setPaused(!player.paused());
        if (requests.seekSteps != 0) {
            player.seekBy(requests.seekSteps * kSeekSeconds);
            seeked = true;
        }
        if (requests.redraw) show.redraw();
        if (requests.save) show.save();
        // The frame due when it reaches the screen: at the next refresh, when
        // a picture waits for one; else now.
        Clock::time_point shownAt = Clock::now();
        const double refreshMs = window.vsync() ? window.refreshMs() : 0.0;
        if (refreshMs > 0.0 && lastShown != Clock::time_point{}) {
            const double since = std::chrono::duration<double, std::milli>(shownAt - lastShown).count();
            const double ahead = refreshMs * std::ceil(std::max(since, 1.0) / refreshMs) - since;
            shownAt += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ahead));
        }
        const long long heard = player.heardAt(shownAt);
        const long long number = std::min(count, heard * kFps / rate + 1);
        if (!window.visible()) {
            // Nothing traced while nobody sees it; the sound plays on.
            if (player.ended()) return {};
            seeked = true;
            SDL_WaitEventTimeout(nullptr, kHiddenWaitMs);
            continue;
        }
        // Never back, but for a seek: a new word on the latency may set the
        // clock a little back.
        if (number == last || (number < last && !seeked)) {
            if (player.ended()) return {};
            // Until the next frame is due by the clock, or a few ms for the keys.
            const long long due = frameStartSample(last, rate, kFps);
            double ms = player.paused() ? 10.0 : std::clamp(1000.0 * (due - heard) / rate, 0.5, 10.0);
            // With a refresh to wait for, look again just after it.
            if (refreshMs > 0.0) ms = std::min(ms, 0.5 + std::chrono::duration<double, std::milli>(shownAt - Clock::now()).count());
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
            continue;
        }
        if (number > last && !seeked) {
            stats.skip(number - last - 1);
            show.skip(number - last - 1);
        }
        seeked = false;
        Waveform waveform;
        player.waveformAt(frameStartSample(number - 1, rate, kFps), waveform);
        stats.frame(show.frame(number, waveform, number == count), player.latencyMs());
        lastShown = Clock::now();
        last = number;
        if (options.stats) stats.printEachSecond("sound latency");
    }
    return {SongEnd::kDone, 0, 0, ""};
}

// Songs in turn, in one window; n and p go back and forth among them, a song
// dropped on the window plays next. A song that cannot be read is said and
// passed over, unless it is the only one.
int runSongs(const LiveOptions& options, std::vector<std::string> songs) {
    std::unique_ptr<LiveWindow> window;
    std::unique_ptr<FrameShow> show;
    Stats stats;
    const StatsTotals totals{stats, options.stats};
    int status = 0;
    int volume = 100;
    std::size_t index = 0;
    while (index < songs.size()) {
        std::unique_ptr<SongPlayer> player;
        try {
            player = std::make_unique<SongPlayer>(songs[index]);
        } catch (const ToolError& error) {
            if (songs.size() == 1) throw;
            std::fprintf(stderr, "tallix-live: %s\n", error.what());
            status = error.exitCode();
            ++index;
            continue;
        }
        if (!window) {
            window = std::make_unique<LiveWindow>(options.scale, FrameSize{options.width, options.height}, options.detail,
                                                  options.sized ? std::nullopt : loadWindowPlace(), options.fullscreen);
            show = std::make_unique<FrameShow>(options, *window, 4);
        }
        player->setVolume(volume);
        player->start();
        const std::string of =
            songs.size() > 1 ? ", " + std::to_string(index + 1) + " of " + std::to_string(songs.size()) : std::string();
        std::fprintf(stderr, "tallix-live: playing %s (%s%s)\n", songs[index].c_str(),
                     clockText(player->length() / player->sampleRate()).c_str(), of.c_str());
        window->setSubject(fileName(songs[index]));
        const SongEnd end = playSong(options, *player, *window, *show, stats);
        volume = player->volume();
        if (end.kind == SongEnd::kQuit || end.kind == SongEnd::kDone) {
            if (const auto place = window->place()) saveWindowPlace(*place);
            return end.kind == SongEnd::kQuit ? end.exitCode : status;
        }
        if (!end.dropped.empty()) {
            songs.insert(songs.begin() + static_cast<std::ptrdiff_t>(index) + 1, end.dropped);
        }
        const long long next = static_cast<long long>(index) + (end.kind == SongEnd::kSkipped ? end.steps : 1);
        // p on the first song plays it again; n past the last ends the run.
        index = static_cast<std::size_t>(std::max(0LL, next));
    }
    if (window) {
        if (const auto place = window->place()) saveWindowPlace(*place);
    }
    return status;
}

int runExact(const LiveOptions& options) {
    // Counted from the samples that decode, as tallix-render counts them.
    const Song song(options.songs[0]);
    long long decoded = 0;
    {
        const auto file = song.open();
        decoded = frameCountFor(decodedSampleFrames(*file), file->format().sampleRate, kFps);
    }
    if (decoded == 0) throw ToolError(1, "nothing to render: " + song.name() + " is empty");
    AudioWaveforms waveforms(song.open(), kFps);
    const long long count = options.frames ? *options.frames : decoded;
    LiveWindow window(options.scale, FrameSize{options.width, options.height}, options.detail,
                      options.sized ? std::nullopt : loadWindowPlace(), options.fullscreen);
    const PlaceKeeper keeper{window};
    FrameShow show(options, window, frameNumberDigits(count));
    std::fprintf(stderr, "tallix-live: showing %lld frames of %s, every one, without sound\n", count, options.songs[0].c_str());
    window.setSubject(fileName(options.songs[0]));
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
    if (!options.songs.empty()) return runSongs(options, options.songs);
    std::string dropped;
    const int status = runCapture(options, dropped);
    if (dropped.empty()) return status;
    return runSongs(options, {dropped});
}

}  // namespace tallix
