#include "tools/common/audio_source.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "tools/common/ffmpeg_decoder.h"
#include "tools/common/find_program.h"
#include "tools/common/float_samples.h"
#include "tools/common/stop_signal.h"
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

const char* const kReadable =
    "it reads WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3 and the other formats of libsndfile";

bool gWarningsShown = true;

// Each file's warning is given once, however often the file is opened.
void warnOnce(const std::string& name, const std::string& text) {
    static std::set<std::string> given;
    if (!gWarningsShown || !given.insert(name + '\n' + text).second) return;
    std::fprintf(stderr, "%s: warning: %s: %s\n", program_invocation_short_name, name.c_str(), text.c_str());
}

// libmpg123, through which libsndfile reads MP3, prints its notes and
// warnings on standard error itself, several lines each time a file is
// opened. While one opens they go into memory instead, and the tool says
// what matters of them in its own words. (The files are opened before any
// thread of a tool's writes to standard error.)
class CapturedStandardError {
public:
    CapturedStandardError() {
        std::fflush(stderr);
        memory_ = memfd_create("tallix-standard-error", MFD_CLOEXEC);
        saved_ = memory_ >= 0 ? dup(STDERR_FILENO) : -1;
        if (saved_ >= 0) dup2(memory_, STDERR_FILENO);
    }
    ~CapturedStandardError() {
        restore();
        if (memory_ >= 0) close(memory_);
    }
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    // Ends the capture; what was written meanwhile.
    std::string text() {
        restore();
        std::string text;
        if (memory_ < 0) return text;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t got = pread(memory_, buffer, sizeof buffer, at);
            if (got <= 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
            at += got;
        }
        return text;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

    int memory_ = -1;
    int saved_ = -1;
};

// Formats people have that libsndfile does not read, by their first bytes.
std::string unreadableFormat(const std::string& path) {
    unsigned char head[12] = {};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    const ssize_t got = pread(fd, head, sizeof head, 0);
    close(fd);
    const auto at = [&](std::size_t offset, const char* magic, std::size_t size) {
        return got >= static_cast<ssize_t>(offset + size) && std::memcmp(head + offset, magic, size) == 0;
    };
    if (at(4, "ftyp", 4)) return "an MPEG-4 file (M4A: AAC or ALAC)";
    if (at(0, "\x1A\x45\xDF\xA3", 4)) return "a Matroska or WebM file";
    if (at(0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8)) return "a Windows Media (WMA) file";
    if (at(0, "MAC ", 4)) return "a Monkey's Audio (APE) file";
    if (at(0, "wvpk", 4)) return "a WavPack file";
    return "";
}

// Why `path` gives no audio, in one line, when libsndfile refuses it.
std::string whyUnreadable(const std::string& path) {
    const std::string reason = sf_strerror(nullptr);
    struct stat status {};
    const bool regular = stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    if (!regular) return reason;
    const std::string format = unreadableFormat(path);
    if (!format.empty()) return format + ", a format this build cannot read; " + kReadable;
    // A file that libsndfile took for MP3 by its name, without an MP3 frame
    // in it, gets "File does not exist or is not a regular file".
    if (sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT || reason.compare(0, 19, "File does not exist") == 0) {
        return std::string("not a sound file this build can read; ") + kReadable;
    }
    return reason;
}

SNDFILE* openForReading(const std::string& path, const std::string& name, SF_INFO& info) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) throw ToolError(1, "cannot read '" + name + "': a folder, not a song");
        if (S_ISREG(status.st_mode) && status.st_size == 0) throw ToolError(1, "cannot read '" + name + "': no data, it is empty");
    }
    info = SF_INFO{};
    CapturedStandardError captured;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    const std::string notes = captured.text();
    if (file == nullptr) throw ToolError(1, "cannot read '" + name + "': " + whyUnreadable(path));
    if (notes.find("Xing stream size off") != std::string::npos) {
        warnOnce(name, "the stream size in its Xing header is off by more than 1% (the file was cut or changed after it was made)");
    }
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

void setSoundFileWarnings(bool shown) { gWarningsShown = shown; }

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
        for (;;) {
            throwIfStopped("counting the samples of " + name_);
            const long long got = read(chunk.data(), 4096);
            if (got == 0) break;
            format_.frames += got;
        }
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
