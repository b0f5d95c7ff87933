#pragma once

#include <memory>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace tallix {

class FfmpegDecoder;

struct AudioFormat {
    int sampleRate = 0;
    int channels = 0;
    long long frames = 0;  // sample frames: one sample of every channel, as the file's header claims
    int bits = 16;         // the source's depth as a lossless copy keeps it: 16, or 24 for deeper samples
};

// Decoded audio, read front to back as interleaved 16-bit samples.
class AudioSource {
public:
    virtual ~AudioSource() = default;

    virtual const AudioFormat& format() const = 0;

    // Reads up to `frames` sample frames into `interleaved` (room for
    // frames x channels samples); returns how many it read, 0 at the end.
    virtual long long read(short* interleaved, long long frames) = 0;
    // The same as 32-bit samples, the source's bits at the top.
    virtual long long read(int* interleaved, long long frames) = 0;
};

// Any file libsndfile reads (WAV, FLAC, OGG/Vorbis, Opus, MP3, ...), with
// lossy decoders' overshoot clipped rather than wrapped around. Floating-point
// samples (float and double WAV, and what the lossy decoders give) become
// 16-bit ones by floatToSample16, 32-bit ones by floatToSample32. Ogg Opus is
// decoded by the ffmpeg program when it is on PATH (FfmpegDecoder). A read that
// stops short with an error is not the end: decoding goes on past a damaged
// stretch, and fails only where nothing more can be read.
class SoundFile final : public AudioSource {
public:
    // Throws ToolError (exit status 1), "cannot read 'NAME': " and
    // libsndfile's reason, for a missing, corrupt or unsupported file (a
    // sample rate above 768 kHz counts as corrupt); NAME is `name`, or the
    // path when it is empty.
    explicit SoundFile(const std::string& path, const std::string& name = "");
    ~SoundFile() override;
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    const AudioFormat& format() const override { return format_; }
    long long read(short* interleaved, long long frames) override;
    long long read(int* interleaved, long long frames) override;
    // The next read starts at sample frame `frame` (from 0); false where the
    // file cannot go there, and the reads go on where they were.
    bool seek(long long frame);

private:
    struct Closer {
        void operator()(SNDFILE* file) const;
    };

    std::string path_;
    std::string name_;
    // Owned from the moment it opens, so that a failure while the
    // constructor counts the frames still closes it.
    std::unique_ptr<SNDFILE, Closer> file_;
    std::unique_ptr<FfmpegDecoder> decoder_;  // in place of file_, for Ogg Opus
    AudioFormat format_;
    bool floating_ = false;       // read as doubles and converted here
    std::vector<double> floats_;  // the last read of a floating source

    long long readFloats(long long frames);
};

// Whether SoundFile's warnings about a song (one line each on standard
// error, "PROGRAM: warning: NAME: ...", once per file) are shown; they are
// unless a tool is asked to be quiet.
void setSoundFileWarnings(bool shown);

// Samples already in memory: the demo track, and test signals.
class MemoryAudio final : public AudioSource {
public:
    MemoryAudio(std::vector<short> interleaved, int sampleRate, int channels);

    const AudioFormat& format() const override { return format_; }
    long long read(short* interleaved, long long frames) override;
    long long read(int* interleaved, long long frames) override;

private:
    std::vector<short> samples_;
    AudioFormat format_;
    long long position_ = 0;  // in sample frames
};

}  // namespace tallix
