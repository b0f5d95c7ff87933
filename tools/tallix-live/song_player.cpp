#include "song_player.h"

#include <alsa/error.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/common/audio_source.h"
#include "tools/common/audio_waveforms.h"
#include "tools/common/clock_text.h"
#include "pulse_output_latency.h"
#include "song_stream.h"
#include "tools/common/song.h"
#include "tools/common/tool_error.h"

namespace tallix {

namespace {

constexpr auto kRetryEvery = std::chrono::seconds(1);

// The device's buffer, in sample frames: without the server's word on the
// latency, the clock is set from it each time the device takes a buffer, so
// at every rate it holds about 12 ms at the most, well under a frame's 25 ms
// (512 at 44.1 and 48 kHz, 64 at 8 kHz; a power of two, as SDL asks).
int deviceFramesFor(int rate) {
    int frames = 64;
    while (frames * 2 <= rate / 80) frames *= 2;
    return frames;
}

// SDL plays these channel counts as they are; others go out as their first two.
bool sdlPlays(int channels) { return channels == 1 || channels == 2 || channels == 4 || channels == 6 || channels == 8; }

// ALSA's library prints its reasons straight to standard error, a screenful
// while SDL looks for an output on a machine without a sound server; the
// one line that matters is tallix-live's own.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

SongPlayer::SongPlayer(const std::string& path)
    : name_(path), song_(std::make_unique<Song>(path)), stream_(std::make_unique<SongStream>(song_->open())), clock_(1) {
    channels_ = stream_->channels();
    rate_ = stream_->sampleRate();
    clock_ = PlayClock(rate_);
    // A header may claim frames that do not decode: the first ones, at least, must.
    stream_->waitFor(0, 1, 5000);
    if (length() == 0 || stream_->copy(0, 1, std::vector<short>(channels_).data(), false) == 0) {
        throw ToolError(1, "nothing to render: " + song_->name() + " is empty");
    }
    outChannels_ = sdlPlays(channels_) ? channels_ : 2;
}

SongPlayer::~SongPlayer() {
    latency_.reset();
    close();
}

bool SongPlayer::open() {
    snd_lib_error_set_handler(quietAlsa);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = rate_;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(outChannels_);
    want.samples = static_cast<Uint16>(deviceFramesFor(rate_));
    want.callback = onAudio;
    want.userdata = this;
    SDL_AudioSpec have{};
    // SDL converts to whatever the device takes: the callback keeps the song's format.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    deviceBuffer_ = have.samples;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        latencyMs_ = 1000.0 * deviceBuffer_ / rate_;
        serverLatency_ = false;
    }
    if (!paused_) SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SongPlayer::close() {
    if (device_ == 0) return;
    // Never under mutex_: closing waits for the device's thread, which may wait for it.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SongPlayer::start() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    silent_ = driver != nullptr && strcasecmp(driver, "dummy") == 0;
    // Half a second decoded first, so that the sound starts without a gap.
    stream_->waitFor(0, rate_ / 2, 2000);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        clock_.set(0.0, Clock::now());
        latencyMs_ = 0.0;
    }
    if (silent_) return;
    if (!open()) {
        throw ToolError(1, "cannot play '" + name_ + "': no sound output (SDL: " + SDL_GetError() +
                               "); start the desktop's sound server, or for no sound set SDL_AUDIODRIVER=dummy");
    }
    latency_ = std::make_unique<PulseOutputLatency>([this](double ms) { onLatency(ms); });
}

void SongPlayer::keepUp() {
    if (silent_) return;
    const Clock::time_point now = Clock::now();
    const long long songLength = length();
    if (!lost_ && device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
        long long held = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            clock_.stop(now);
            held = std::clamp<long long>(std::llround(clock_.frameAt(now)), 0, songLength);
            position_ = held;
        }
        lost_ = true;
        close();
        std::fprintf(stderr, "tallix-live: lost the sound output; holding '%s' at %s until one is back\n", name_.c_str(),
                     clockText(held / rate_).c_str());
        nextTry_ = now + kRetryEvery;
        return;
    }
    if (!lost_ || now < nextTry_) return;
    nextTry_ = now + kRetryEvery;
    if (!open()) return;
    lost_ = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!paused_) clock_.run(Clock::now());
    }
    std::fprintf(stderr, "tallix-live: the sound output is back; playing on\n");
}

void SongPlayer::onAudio(void* self, Uint8* stream, int bytes) {
    auto* player = static_cast<SongPlayer*>(self);
    auto* out = reinterpret_cast<short*>(stream);
    const long long frames = bytes / (2 * player->outChannels_);
    const std::lock_guard<std::mutex> lock(player->mutex_);
    std::vector<short>& chunk = player->chunk_;
    if (chunk.size() < static_cast<std::size_t>(frames * player->channels_)) chunk.resize(frames * player->channels_);
    long long have = player->stream_->copy(player->position_, frames, chunk.data(), true);
    if (player->outChannels_ == player->channels_) {
        std::memcpy(out, chunk.data(), static_cast<std::size_t>(frames * player->channels_) * sizeof(short));
    } else {
        for (long long i = 0; i < frames; ++i) {
            out[2 * i] = chunk[i * player->channels_];
            out[2 * i + 1] = chunk[i * player->channels_ + 1];
        }
    }
    if (player->volume_ < 100) {
        for (long long i = 0; i < frames * player->outChannels_; ++i) out[i] = static_cast<short>(out[i] * player->volume_ / 100);
    }
    // Past the end the frames are silence and the time runs on; short of it
    // (the decoder catching up after a seek) the song waits.
    if (player->position_ + have < player->stream_->length()) {
        if (have < frames) std::memset(out + have * player->outChannels_, 0, static_cast<std::size_t>((frames - have) * player->outChannels_) * sizeof(short));
    } else {
        have = frames;
    }
    // Without the server's word: the buffer taken before this one is the one
    // heard now. A device filling a long buffer at its start takes many in a
    // row: the clock follows those only a little at a time, never ahead of
    // the ear by more than it can take back.
    if (!player->serverLatency_ && player->clock_.running()) {
        const Clock::time_point now = Clock::now();
        const double estimate = static_cast<double>(player->position_ - player->deviceBuffer_ + have);
        const double running = player->clock_.frameAt(now);
        player->clock_.set(std::min(estimate, running + player->deviceBuffer_ / 8.0), now);
    }
    player->position_ += have;
}

void SongPlayer::onLatency(double ms) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (device_ == 0 || lost_) return;
    latencyMs_ = ms;
    serverLatency_ = true;
    // What the server holds was handed over last; the ear is that far behind.
    if (clock_.running()) clock_.set(static_cast<double>(position_) - ms * rate_ / 1000.0, Clock::now());
}

long long SongPlayer::length() const { return stream_->length(); }

long long SongPlayer::heardAt(Clock::time_point at) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    double frame = clock_.frameAt(at);
    // Never beyond what the output was given.
    if (device_ != 0 && !lost_) frame = std::min(frame, static_cast<double>(position_));
    return std::clamp<long long>(static_cast<long long>(std::floor(frame)), 0, length());
}

int SongPlayer::volume() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return volume_;
}

void SongPlayer::setVolume(int percent) {
    const std::lock_guard<std::mutex> lock(mutex_);
    volume_ = std::clamp(percent, 0, 100);
}

double SongPlayer::latencyMs() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return latencyMs_;
}

void SongPlayer::setPaused(bool paused) {
    paused_ = paused;
    if (device_ != 0 && !lost_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (paused) {
        clock_.stop(Clock::now());
    } else if (!lost_) {
        clock_.run(Clock::now());
    }
}

void SongPlayer::seekBy(double seconds) {
    const Clock::time_point now = Clock::now();
    const long long from = heardAt(now);
    const std::lock_guard<std::mutex> lock(mutex_);
    const long long to = std::clamp<long long>(from + std::llround(seconds * rate_), 0, length());
    position_ = to;
    // What the output holds still plays first.
    const double behind = silent_ || lost_ ? 0.0 : latencyMs_ * rate_ / 1000.0;
    clock_.set(static_cast<double>(to) - behind, now);
}

void SongPlayer::waveformAt(long long first, Waveform& out) const {
    std::vector<short> samples(static_cast<std::size_t>(576 * channels_));
    // With nothing playing, the picture's reader is the one the decoder follows.
    stream_->copy(first, 576, samples.data(), device_ == 0 || lost_);
    for (int i = 0; i < 576; ++i) sampleFrameToBytes(samples.data() + i * channels_, channels_, out[0][i], out[1][i]);
}

}  // namespace tallix
