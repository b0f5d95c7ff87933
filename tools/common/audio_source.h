#pragma once

#include <memory>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace tallix {

struct AudioFormat {
    int sampleRate = 0;
    int channels = 0;
    long long frames = 0;  // sample frames: one sample of every channel
};

// Decoded audio, read front to back as interleaved 16-bit samples.
class AudioSource {
public:
    virtual ~AudioSource() = default;

    virtual const AudioFormat& format() const = 0;

    // Reads up to `frames` sample frames into `interleaved` (room for
    // frames x channels samples); returns how many it read, 0 at the end.
    virtual long long read(short* interleaved, long long frames) = 0;
};

// Any file libsndfile reads (WAV, FLAC, OGG/Vorbis, Opus, MP3, ...), through
// its 16-bit interface, with lossy decoders' overshoot clipped rather than
// wrapped around.
class SoundFile final : public AudioSource {
public:
    // Throws ToolError (exit status 1), "cannot read 'PATH': " and
    // libsndfile's reason, for a missing, corrupt or unsupported file.
    explicit SoundFile(const std::string& path);
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    const AudioFormat& format() const override { return format_; }
    long long read(short* interleaved, long long frames) override;

private:
    struct Closer {
        void operator()(SNDFILE* file) const;
    };

    std::string path_;
    // Owned from the moment it opens, so that a failure while the
    // constructor counts the frames still closes it.
    std::unique_ptr<SNDFILE, Closer> file_;
    AudioFormat format_;
};

// Samples already in memory: the demo track, and test signals.
class MemoryAudio final : public AudioSource {
public:
    MemoryAudio(std::vector<short> interleaved, int sampleRate, int channels);

    const AudioFormat& format() const override { return format_; }
    long long read(short* interleaved, long long frames) override;

private:
    std::vector<short> samples_;
    AudioFormat format_;
    long long position_ = 0;  // in sample frames
};

}  // namespace tallix
