#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/audio_source.h"
#include "tools/common/find_program.h"
#include "tools/common/picture.h"

namespace tallix {

class SoundFeed;

enum class VideoFormat { Mp4, Webm, Mkv, Gif };

// By the file's extension, in any case: .mp4, .webm, .mkv, .gif.
std::optional<VideoFormat> videoFormatFor(const std::string& path);
// The containers that carry the source's sound (all but GIF).
bool carriesAudio(VideoFormat format);

struct VideoSettings {
    std::string ffmpeg;     // the program to run
    std::string path;       // the file it writes
    VideoFormat format = VideoFormat::Mp4;
    int width = 0;          // of the pictures handed to write()
    int height = 0;
    int fps = 40;
    bool sound = false;     // a WAV stream on ffmpeg's descriptor 3, muxed in when the format carries sound
    int audioChannels = 2;  // more than two are mixed down to stereo
};

// The sample frames [first, first + count) of a song, for the video's sound.
struct SoundClip {
    std::unique_ptr<AudioSource> source;
    long long first = 0;
    long long count = 0;
};

// ffmpeg's argument vector, program name first: raw RGB frames on its
// standard input, the sound as WAV on descriptor 3, the encoder settings of
// the format, the output file.
std::vector<std::string> ffmpegArguments(const VideoSettings& settings);

// A video made by the ffmpeg program, fed one raw RGB picture at a time
// through a pipe, and the sound of `clip` through a second pipe as ffmpeg
// takes it (SoundFeed). Started without a shell, in a process group of its
// own so that Ctrl-C reaches only this tool, which then stops ffmpeg itself.
class VideoWriter {
public:
    // `clip` is used when settings.sound is set.
    VideoWriter(const VideoSettings& settings, SoundClip clip);
    // Unfinished: kills ffmpeg and waits for it; the file is the caller's to remove.
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    void write(const Picture& picture);
    // Ends the input and waits for ffmpeg: true once it has made the video,
    // false as soon as `stopped` says so (finishing a long video can take a
    // while, and Ctrl-C must not wait for it). Throws ToolError when it failed.
    bool finish(const std::function<bool()>& stopped);

private:
    // Kills ffmpeg, if it runs, and waits for it.
    void stop();
    void closePipe();
    // Waits for ffmpeg to end, or until `stopped`; throws ToolError unless
    // it succeeded.
    bool reap(const std::function<bool()>& stopped);

    VideoSettings settings_;
    pid_t pid_ = -1;
    int pipe_ = -1;
    // Joined once the destructor has stopped ffmpeg, whose end breaks the
    // pipe the feed may be waiting on.
    std::unique_ptr<SoundFeed> sound_;
};

}  // namespace tallix
