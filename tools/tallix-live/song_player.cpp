#include "song_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio_source.h"
#include "audio_waveforms.h"
#include "song.h"
#include "tool_error.h"

namespace tallix {

namespace {

constexpr int kChunkFrames = 4096;
// The device's buffer, in sample frames: the clock read from it moves a
// buffer at a time, so at every rate it holds about 12 ms at the most, well
// under a frame's 25 ms (512 at 44.1 and 48 kHz, 64 at 8 kHz; a power of two,
// as SDL asks).
int deviceFramesFor(int rate) {
    int frames = 64;
    while (frames * 2 <= rate / 80) frames *= 2;
    return frames;
}

// SDL plays these channel counts as they are; others go out as their first two.
bool sdlPlays(int channels) { return channels == 1 || channels == 2 || channels == 4 || channels == 6 || channels == 8; }

}  // namespace

SongPlayer::SongPlayer(const Song& song) {
    const auto file = song.open();
    channels_ = file->format().channels;
    rate_ = file->format().sampleRate;
    std::vector<short> chunk(static_cast<std::size_t>(kChunkFrames) * channels_);
    while (const long long got = file->read(chunk.data(), kChunkFrames)) {
        samples_.insert(samples_.end(), chunk.begin(), chunk.begin() + got * channels_);
    }
    length_ = static_cast<long long>(samples_.size()) / channels_;
    if (length_ == 0) throw ToolError(1, "nothing to render: " + song.name() + " is empty");
    outChannels_ = sdlPlays(channels_) ? channels_ : 2;
}

SongPlayer::~SongPlayer() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
}

void SongPlayer::start() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        throw ToolError(1, std::string("cannot open the sound output (SDL: ") + SDL_GetError() +
                               "); for no sound, set SDL_AUDIODRIVER=dummy");
    }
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
        throw ToolError(1, std::string("cannot open the sound output (SDL: ") + SDL_GetError() +
                               "); for no sound, set SDL_AUDIODRIVER=dummy");
    }
    deviceBuffer_ = have.samples;
    SDL_PauseAudioDevice(device_, 0);
}

void SongPlayer::onAudio(void* self, Uint8* stream, int bytes) {
    auto* player = static_cast<SongPlayer*>(self);
    auto* out = reinterpret_cast<short*>(stream);
    const long long frames = bytes / (2 * player->outChannels_);
    const long long have = std::clamp<long long>(player->length_ - player->position_, 0, frames);
    const short* from = player->samples_.data() + player->position_ * player->channels_;
    if (player->outChannels_ == player->channels_) {
        std::memcpy(out, from, static_cast<std::size_t>(have * player->channels_) * sizeof(short));
    } else {
        for (long long i = 0; i < have; ++i) {
            out[2 * i] = from[i * player->channels_];
            out[2 * i + 1] = from[i * player->channels_ + 1];
        }
    }
    const auto silent = static_cast<std::size_t>((frames - have) * player->outChannels_);
    std::memset(out + have * player->outChannels_, 0, silent * sizeof(short));
    player->position_ += frames;
}

long long SongPlayer::heard() const {
    SDL_LockAudioDevice(device_);
    const long long position = position_;
    SDL_UnlockAudioDevice(device_);
    return std::clamp<long long>(position - deviceBuffer_, 0, length_);
}

bool SongPlayer::ended() const {
    SDL_LockAudioDevice(device_);
    const long long position = position_;
    SDL_UnlockAudioDevice(device_);
    return position - deviceBuffer_ >= length_;
}

void SongPlayer::setPaused(bool paused) {
    paused_ = paused;
    SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void SongPlayer::seekBy(double seconds) {
    SDL_LockAudioDevice(device_);
    const long long from = std::clamp<long long>(position_ - deviceBuffer_, 0, length_);
    position_ = std::clamp<long long>(from + std::llround(seconds * rate_), 0, length_);
    SDL_UnlockAudioDevice(device_);
}

double SongPlayer::bufferMs() const { return 1000.0 * deviceBuffer_ / rate_; }

void SongPlayer::waveformAt(long long first, Waveform& out) const {
    for (int i = 0; i < 576; ++i) {
        const long long s = first + i;
        std::uint8_t left = 0, right = 0;
        if (s < length_) sampleFrameToBytes(samples_.data() + s * channels_, channels_, left, right);
        out[0][i] = left;
        out[1][i] = right;
    }
}

}  // namespace tallix
