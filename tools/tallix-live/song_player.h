#pragma once

#include <SDL.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frame/frame_driver.h"
#include "play_clock.h"

namespace tallix {

class PulseOutputLatency;
class Song;
class SongStream;

// A song decoded as it plays (SongStream), played through SDL's default output. Its clock
// is the listener's: the sample frames handed to the output less those the
// output still holds (as the sound server reports them, or else the device's
// one buffer), running smoothly in between, standing still while paused and
// jumping with a seek. With SDL_AUDIODRIVER=dummy there is no output, and the
// clock is the steady clock alone.
class SongPlayer {
public:
    using Clock = std::chrono::steady_clock;

    // Decodes `path` (tallix-render's messages and exit statuses for an
    // unreadable or empty file). Opens no device yet.
    explicit SongPlayer(const std::string& path);
    ~SongPlayer();
    SongPlayer(const SongPlayer&) = delete;
    SongPlayer& operator=(const SongPlayer&) = delete;

    // Opens the default output and starts playing; throws ToolError (exit
    // status 1) when there is none.
    void start();
    // Notices an output that went away (the song holds where it was heard,
    // with a line on standard error) and opens one again once there is one
    // (with another line). Call it often.
    void keepUp();

    int sampleRate() const { return rate_; }
    long long length() const;  // sample frames

    long long heardAt(Clock::time_point at) const;  // sample frames heard up to `at`
    long long heard() const { return heardAt(Clock::now()); }
    bool ended() const { return heard() >= length(); }
    bool paused() const { return paused_; }
    void setPaused(bool paused);
    void seekBy(double seconds);
    double latencyMs() const;
    // The sound's volume in percent, 0 to 100; the pictures are the song's as it is.
    int volume() const;
    void setVolume(int percent);  // from the output to the ear, as far as known

    // The 576 sample frames from `first` on; silence past the end.
    void waveformAt(long long first, Waveform& out) const;

private:
    static void onAudio(void* self, Uint8* stream, int bytes);
    bool open();
    void close();
    void onLatency(double ms);

    std::string name_;
    std::unique_ptr<Song> song_;  // what stream_ reads: a pipe's working copy lives as long
    std::unique_ptr<SongStream> stream_;
    int channels_ = 0;
    int outChannels_ = 0;
    int rate_ = 0;
    bool silent_ = false;         // SDL_AUDIODRIVER=dummy: nothing to hear
    SDL_AudioDeviceID device_ = 0;
    int deviceBuffer_ = 0;        // sample frames the device takes at a time
    bool paused_ = false;
    bool lost_ = false;
    Clock::time_point nextTry_;

    // Shared with the sound device's thread and the latency's.
    mutable std::mutex mutex_;
    long long position_ = 0;      // next sample frame to hand to the device
    std::vector<short> chunk_;    // the device's thread's, for frames it takes
    PlayClock clock_;
    double latencyMs_ = 0.0;
    bool serverLatency_ = false;
    int volume_ = 100;  // latencyMs_ is the server's, not the buffer's
    // Last: it reports into the members above until it is gone.
    std::unique_ptr<PulseOutputLatency> latency_;
};

}  // namespace tallix
