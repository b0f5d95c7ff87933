#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "plugin/frame_driver.h"

namespace tallix {

class Song;

// A song decoded into memory, played through SDL's default output. Its clock
// is the device's: the sample frames the device has taken, less the one
// buffer it is still playing, so the frames follow what is heard, stand
// still while paused and jump with a seek.
class SongPlayer {
public:
    // Decodes `song` (tallix-render's messages and exit statuses for an
    // unreadable or empty file). Opens no device yet.
    explicit SongPlayer(const Song& song);
    ~SongPlayer();
    SongPlayer(const SongPlayer&) = delete;
    SongPlayer& operator=(const SongPlayer&) = delete;

    // Opens the default output and starts playing; throws ToolError.
    void start();

    int sampleRate() const { return rate_; }
    long long length() const { return length_; }  // sample frames

    long long heard() const;  // sample frames heard up to now
    bool ended() const;       // every sample played and heard
    bool paused() const { return paused_; }
    void setPaused(bool paused);
    void seekBy(double seconds);
    double bufferMs() const;  // what the device holds beyond what is heard

    // The 576 sample frames from `first` on; silence past the end.
    void waveformAt(long long first, Waveform& out) const;

private:
    static void onAudio(void* self, Uint8* stream, int bytes);

    std::vector<short> samples_;  // interleaved, channels_ per frame
    int channels_ = 0;
    int outChannels_ = 0;
    int rate_ = 0;
    long long length_ = 0;
    SDL_AudioDeviceID device_ = 0;
    int deviceBuffer_ = 0;        // sample frames the device takes at a time
    long long position_ = 0;      // next sample frame to hand to the device
    bool paused_ = false;
};

}  // namespace tallix
