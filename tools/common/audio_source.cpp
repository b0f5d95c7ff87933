#include "tools/common/audio_source.h"

#include <sndfile.h>

#include <algorithm>
#include <string>
#include <utility>

#include "tools/common/ffmpeg_decoder.h"
#include "tools/common/find_program.h"
#include "tools/common/float_samples.h"
#include "tools/common/tool_error.h"

namespace tallix {

namespace {

// Empty reads with an error in a row before the file counts as unreadable
// from there on. libsndfile's Opus reader skips a damaged stretch (a gap in
// the timestamps, as converters leave) one packet a read.
constexpr int kEmptyReadsWithError = 1000;

// The fastest rate audio interfaces record at. A header claiming more is
// damaged, and trusting it would make one frame's sound run to gigabytes.
constexpr int kHighestSampleRate = 768000;

SNDFILE* openForReading(const std::string& path, const std::string& name, SF_INFO& info) {
    info = SF_INFO{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw ToolError(1, "cannot read '" + name + "': " + sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file);
        throw ToolError(1, "cannot read '" + name + "': no audio channels");
    }
    if (info.samplerate > kHighestSampleRate) {
        sf_close(file);
        throw ToolError(1, "cannot read '" + name + "': a sample rate of " + std::to_string(info.samplerate) +
                               " Hz, above the " + std::to_string(kHighestSampleRate) + " Hz of any recording");
    }
    // Lossy decoders overshoot full scale; without clipping such a sample
    // would wrap around to the opposite sign.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return file;
}

int depthOf(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32:
        return 24;
    default:
        return 16;
    }
}

// Formats whose samples are floating point, in the file or as their decoder
// gives them. libsndfile turns such samples into integers by its own scales
// (1.0 for a float WAV, so that 0.5 reads as 0, and 32767 for Vorbis, without
// clipping); they are read as they are and converted by floatToSample16.
bool decodesToFloat(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
        return true;
    default:
        return false;
    }
}

// A short read, even with an error, is returned as it is; the caller reads
// on. Only a read of nothing ends the audio, or fails it when the error
// stays through every retry.
template <typename Sample, typename Reader>
long long readFrames(SNDFILE* file, const std::string& name, Sample* interleaved, long long frames, Reader reader) {
    for (int empty = 0;; ++empty) {
        const sf_count_t got = reader(file, interleaved, frames);
        if (got > 0) return got;
        if (sf_error(file) == SF_ERR_NO_ERROR) return 0;
        if (empty == kEmptyReadsWithError) throw ToolError(1, "cannot read '" + name + "': " + sf_strerror(file));
    }
}

}  // namespace

void SoundFile::Closer::operator()(SNDFILE* file) const { sf_close(file); }

SoundFile::SoundFile(const std::string& path, const std::string& name) : path_(path), name_(name.empty() ? path : name) {
    SF_INFO info;
    file_.reset(openForReading(path, name_, info));
    format_.sampleRate = info.samplerate;
    format_.channels = info.channels;
    format_.frames = info.frames;
    format_.bits = depthOf(info.format);
    floating_ = decodesToFloat(info.format);
    if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS) {
        // libsndfile drops a packet at every jump in the timestamps; ffmpeg
        // decodes them all. Without ffmpeg, libsndfile reads what it can.
        const std::string ffmpeg = findProgram("ffmpeg");
        if (!ffmpeg.empty()) {
            file_.reset();
            decoder_ = std::make_unique<FfmpegDecoder>(ffmpeg, path, name_, "ogg", info.samplerate, info.channels);
            return;
        }
    }
    if (info.frames < 0 || info.frames == SF_COUNT_MAX) {
        // A stream that does not tell its length: count it, then start over.
        std::vector<short> chunk(static_cast<std::size_t>(4096 * info.channels));
        format_.frames = 0;
        while (const long long got = read(chunk.data(), 4096)) format_.frames += got;
        file_.reset();
        file_.reset(openForReading(path, name_, info));
    }
}

SoundFile::~SoundFile() = default;

long long SoundFile::readFloats(long long frames) {
    floats_.resize(static_cast<std::size_t>(frames * format_.channels));
    if (decoder_) return decoder_->read(floats_.data(), frames);
    return readFrames(file_.get(), name_, floats_.data(), frames, sf_readf_double);
}

long long SoundFile::read(short* interleaved, long long frames) {
    if (!floating_) return readFrames(file_.get(), name_, interleaved, frames, sf_readf_short);
    const long long got = readFloats(frames);
    std::transform(floats_.begin(), floats_.begin() + got * format_.channels, interleaved, floatToSample16);
    return got;
}

long long SoundFile::read(int* interleaved, long long frames) {
    if (!floating_) return readFrames(file_.get(), name_, interleaved, frames, sf_readf_int);
    const long long got = readFloats(frames);
    std::transform(floats_.begin(), floats_.begin() + got * format_.channels, interleaved, floatToSample32);
    return got;
}

bool SoundFile::seek(long long frame) { return sf_seek(file_.get(), frame, SEEK_SET) == frame; }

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

long long MemoryAudio::read(int* interleaved, long long frames) {
    const long long got = std::min(frames, format_.frames - position_);
    const auto from = samples_.begin() + position_ * format_.channels;
    std::transform(from, from + got * format_.channels, interleaved,
                   [](short s) { return s * 65536; });
    position_ += got;
    return got;
}

}  // namespace tallix
