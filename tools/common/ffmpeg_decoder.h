#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tallix {

// A song decoded by the ffmpeg program, for a format that libsndfile reads
// short of what it holds: libsndfile 1.2.0 drops a 20 ms Opus packet at every
// jump in an Ogg stream's timestamps, where ffmpeg decodes them all. ffmpeg
// writes interleaved 32-bit floats at the rate and channel count asked for
// into a pipe; it runs in a process group of its own, so that Ctrl-C reaches
// only the tool, which ends every wait for it.
class FfmpegDecoder {
public:
    // Throws ToolError (exit status 1) when ffmpeg cannot be started or the
    // file cannot be opened. `name` names the song in messages; `container`
    // is ffmpeg's name for its format ("ogg").
    FfmpegDecoder(const std::string& ffmpeg, const std::string& path, const std::string& name,
                  const std::string& container, int sampleRate, int channels);
    ~FfmpegDecoder();
    FfmpegDecoder(const FfmpegDecoder&) = delete;
    FfmpegDecoder& operator=(const FfmpegDecoder&) = delete;

    // Up to `frames` sample frames into `interleaved`; 0 at the end. Throws
    // ToolError, exit status 1 with ffmpeg's reason when it fails, or
    // 128 + signal when a stop signal comes while it waits.
    long long read(double* interleaved, long long frames);

private:
    // Waits for ffmpeg's output; false at its end.
    bool fill(std::size_t bytes);
    void finish();
    void closeAll();

    std::string name_;
    int channels_;
    pid_t pid_ = -1;
    int out_ = -1;  // ffmpeg's standard output: the samples
    int err_ = -1;  // its standard error: the reason, should it fail
    std::string messages_;
    std::vector<unsigned char> pending_;  // bytes read, not yet returned
};

}  // namespace tallix
