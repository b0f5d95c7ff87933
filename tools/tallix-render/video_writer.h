#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/find_program.h"
#include "tools/common/picture.h"

namespace tallix {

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
    std::string audioPath;  // muxed in when not empty and the format carries sound
    int audioChannels = 2;  // more than two are mixed down to stereo
};

// ffmpeg's argument vector, program name first: raw RGB frames on its
// standard input, the encoder settings of the format, the output file.
std::vector<std::string> ffmpegArguments(const VideoSettings& settings);

// A video made by the ffmpeg program, fed one raw RGB picture at a time
// through a pipe. Started without a shell, in a process group of its own so
// that Ctrl-C reaches only this tool, which then stops ffmpeg itself.
class VideoWriter {
public:
    explicit VideoWriter(const VideoSettings& settings);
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
    void closePipe();
    // Waits for ffmpeg to end, or until `stopped`; throws ToolError unless
    // it succeeded.
    bool reap(const std::function<bool()>& stopped);

    VideoSettings settings_;
    pid_t pid_ = -1;
    int pipe_ = -1;
};

}  // namespace tallix
