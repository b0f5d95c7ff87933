#include "audio_source.h"

#include <sndfile.h>

#include <algorithm>
#include <utility>

#include "tool_error.h"

namespace tallix {

namespace {

SNDFILE* openForReading(const std::string& path, SF_INFO& info) {
    info = SF_INFO{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw ToolError(1, "cannot read '" + path + "': " + sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file);
        throw ToolError(1, "cannot read '" + path + "': no audio channels");
    }
    // Lossy decoders overshoot full scale; without clipping such a sample
    // would wrap around to the opposite sign.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return file;
}

}  // namespace

void SoundFile::Closer::operator()(SNDFILE* file) const { sf_close(file); }

SoundFile::SoundFile(const std::string& path) : path_(path) {
    SF_INFO info;
    file_.reset(openForReading(path, info));
    format_.sampleRate = info.samplerate;
    format_.channels = info.channels;
    format_.frames = info.frames;
    if (info.frames < 0 || info.frames == SF_COUNT_MAX) {
        // A stream that does not tell its length: count it, then start over.
        std::vector<short> chunk(static_cast<std::size_t>(4096 * info.channels));
        format_.frames = 0;
        while (const long long got = read(chunk.data(), 4096)) format_.frames += got;
        file_.reset();
        file_.reset(openForReading(path, info));
    }
}

long long SoundFile::read(short* interleaved, long long frames) {
    const sf_count_t got = sf_readf_short(file_.get(), interleaved, frames);
    if (got < frames && sf_error(file_.get()) != SF_ERR_NO_ERROR) {
        throw ToolError(1, "cannot read '" + path_ + "': " + sf_strerror(file_.get()));
    }
    return got;
}

MemoryAudio::MemoryAudio(std::vector<short> interleaved, int sampleRate, int channels)
    : samples_(std::move(interleaved)) {
    format_.sampleRate = sampleRate;
    format_.channels = channels;
    format_.frames = static_cast<long long>(samples_.size()) / channels;
}

long long MemoryAudio::read(short* interleaved, long long frames) {
    const long long got = std::min(frames, format_.frames - position_);
    std::copy_n(samples_.begin() + position_ * format_.channels, got * format_.channels, interleaved);
    position_ += got;
    return got;
}

}  // namespace tallix
