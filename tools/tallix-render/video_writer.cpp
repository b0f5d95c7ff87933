#include "video_writer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "sound_feed.h"
#include "tools/common/child_process.h"
#include "tools/common/tool_error.h"

namespace tallix {

namespace {

std::string lowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// H.264 and VP9 in 4:2:0 need even sizes: an odd column or row is padded
// with black rather than the picture being resampled.
std::string evenPad(const VideoSettings& settings) {
    if (settings.width % 2 == 0 && settings.height % 2 == 0) return "";
    return "pad=ceil(iw/2)*2:ceil(ih/2)*2,";
}

std::string describeStatus(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

}  // namespace

std::optional<VideoFormat> videoFormatFor(const std::string& path) {
    const std::string extension = lowerExtension(path);
    if (extension == ".mp4") return VideoFormat::Mp4;
    if (extension == ".webm") return VideoFormat::Webm;
    if (extension == ".mkv") return VideoFormat::Mkv;
    if (extension == ".gif") return VideoFormat::Gif;
    return std::nullopt;
}

bool carriesAudio(VideoFormat format) { return format != VideoFormat::Gif; }

std::vector<std::string> ffmpegArguments(const VideoSettings& settings) {
    const bool audio = carriesAudio(settings.format) && settings.sound;
    std::vector<std::string> args = {settings.ffmpeg, "-hide_banner", "-loglevel", "error", "-nostats", "-y",
                                     "-f", "rawvideo", "-pixel_format", "rgb24",
                                     "-video_size", std::to_string(settings.width) + "x" + std::to_string(settings.height),
                                     "-framerate", std::to_string(settings.fps), "-i", "pipe:0"};
    // The stream's length is known; its header's fields may be too small for it.
    if (audio) args.insert(args.end(), {"-f", "wav", "-ignore_length", "1", "-i", "pipe:3"});
    args.insert(args.end(), {"-map", "0:v:0"});
    if (audio) args.insert(args.end(), {"-map", "1:a:0"});
    // The picture follows the first two channels; a mix-down keeps every
    // container's audio encoder happy with odd channel counts.
    if (audio && settings.audioChannels > 2) args.insert(args.end(), {"-ac", "2"});

    // The pictures are RGB; the video formats store BT.709 4:2:0 and say so.
    const std::string toYuv = evenPad(settings) + "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p";
    const std::vector<std::string> tags = {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"};
    switch (settings.format) {
    case VideoFormat::Mp4:
        args.insert(args.end(), {"-vf", toYuv, "-c:v", "libx264", "-preset", "medium", "-crf", "18"});
        args.insert(args.end(), tags.begin(), tags.end());
        if (audio) args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
        args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4"});
        break;
    case VideoFormat::Webm:
        args.insert(args.end(), {"-vf", toYuv, "-c:v", "libvpx-vp9", "-crf", "30", "-b:v", "0", "-row-mt", "1"});
        args.insert(args.end(), tags.begin(), tags.end());
        if (audio) args.insert(args.end(), {"-c:a", "libopus", "-b:a", "160k"});
        args.insert(args.end(), {"-f", "webm"});
        break;
    case VideoFormat::Mkv:
        args.insert(args.end(), {"-vf", toYuv, "-c:v", "libx264", "-preset", "medium", "-crf", "18"});
        args.insert(args.end(), tags.begin(), tags.end());
        if (audio) args.insert(args.end(), {"-c:a", "flac"});
        args.insert(args.end(), {"-f", "matroska"});
        break;
    case VideoFormat::Gif:
        // One palette for the whole clip, made from what changes between frames.
        args.insert(args.end(), {"-filter_complex", "split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=dither=bayer:bayer_scale=3",
                                 "-loop", "0", "-f", "gif"});
        break;
    }
    args.push_back(settings.path);
    return args;
}

VideoWriter::VideoWriter(const VideoSettings& settings, SoundClip clip) : settings_(settings) {
    settings_.sound = settings.sound && carriesAudio(settings.format) && clip.source != nullptr;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw ToolError(1, std::string("cannot start ffmpeg: ") + std::strerror(errno));
    int soundFds[2] = {-1, -1};
    if (settings_.sound && pipe2(soundFds, O_CLOEXEC) != 0) {
        const int reason = errno;
        close(fds[0]);
        close(fds[1]);
        throw ToolError(1, std::string("cannot start ffmpeg: ") + std::strerror(reason));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    if (settings_.sound) posix_spawn_file_actions_adddup2(&actions, soundFds[0], 3);
    // ffmpeg's own messages stay on standard error; its standard output
    // would mix with checksum lines.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    const int error = spawnChild(pid_, settings_.ffmpeg, ffmpegArguments(settings_), actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (soundFds[0] >= 0) close(soundFds[0]);
    if (error != 0) {
        close(fds[1]);
        if (soundFds[1] >= 0) close(soundFds[1]);
        pid_ = -1;
        throw ToolError(1, "cannot start '" + settings_.ffmpeg + "': " + std::strerror(error));
    }
    pipe_ = fds[1];
    if (!settings_.sound) return;
    try {
        sound_ = std::make_unique<SoundFeed>(std::move(clip.source), clip.first, clip.count, soundFds[1]);
    } catch (...) {
        stop();
        throw;
    }
}

VideoWriter::~VideoWriter() { stop(); }

void VideoWriter::stop() {
    closePipe();
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
}

void VideoWriter::closePipe() {
    if (pipe_ >= 0) close(pipe_);
    pipe_ = -1;
}

void VideoWriter::write(const Picture& picture) {
    const std::uint8_t* data = picture.rgb.data();
    std::size_t left = picture.rgb.size();
    while (left > 0) {
        const ssize_t written = ::write(pipe_, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // ffmpeg gave up; its own messages, on standard error, say why.
            closePipe();
            reap([] { return false; });
            throw ToolError(1, "ffmpeg stopped taking frames");
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

bool VideoWriter::finish(const std::function<bool()>& stopped) {
    closePipe();
    if (!reap(stopped)) return false;
    if (sound_) sound_->finish();
    return true;
}

bool VideoWriter::reap(const std::function<bool()>& stopped) {
    for (;;) {
        int status = 0;
        const pid_t waited = waitpid(pid_, &status, WNOHANG);
        if (waited < 0 && errno == EINTR) continue;
        if (waited < 0) {
            pid_ = -1;
            throw ToolError(1, std::string("lost track of ffmpeg: ") + std::strerror(errno));
        }
        if (waited == pid_) {
            pid_ = -1;
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                throw ToolError(1, "ffmpeg failed (" + describeStatus(status) + ") making the video; its messages are above");
            }
            return true;
        }
        if (stopped()) return false;  // the destructor kills it
        usleep(10000);
    }
}

}  // namespace tallix
