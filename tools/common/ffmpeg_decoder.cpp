/*
 * Runs ffmpeg as a child process and hands out its float samples as doubles, looking after its
 * pipes, its messages and its exit. The constructor starts the child; read calls fill, which moves
 * bytes from the pipe into pending_, and once the output has ended fill calls finish, which reaps
 * the child and throws if it failed. pid_, out_ and err_ go back to -1 when their process or pipe
 * is done with, so that later calls and the destructor leave them alone.
 */
#include "tools/common/ffmpeg_decoder.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "tools/common/child_process.h"
#include "tools/common/stop_signal.h"
#include "tools/common/tool_error.h"

namespace tallix {

namespace {

// Bytes of error output kept; older text is dropped from the front, as lastLine needs just the
// end.
constexpr std::size_t kMessagesKept = 4096;

std::string lastLine(const std::string& text) {
    // Line ends at the back go first, or the last line would come out empty: "a\nb\n" gives "b".
    std::string trimmed = text;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) trimmed.pop_back();
    const std::size_t newline = trimmed.find_last_of('\n');
    return newline == std::string::npos ? trimmed : trimmed.substr(newline + 1);
}

}  // namespace

FfmpegDecoder::FfmpegDecoder(const std::string& ffmpeg, const std::string& path, const std::string& name,
                             const std::string& container, int sampleRate, int channels)
    : name_(name), channels_(channels) {
    // The file is handed over open, so that no name is read as one of
    // ffmpeg's protocols ("concat:...", "a:b.opus").
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw ToolError(1, "cannot read '" + name + "': " + std::strerror(errno));
    // -1 marks an end not opened, so that the cleanup below skips it.
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        // Saved first, because the close calls may change errno.
        const int error = errno;
        for (const int fd : {in, out[0], out[1], err[0], err[1]}) {
            if (fd >= 0) close(fd);
        }
        throw ToolError(1, std::string("cannot start ffmpeg: ") + std::strerror(error));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 survive exec, while the originals, opened close-on-exec, do not
    // reach ffmpeg.
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    const std::vector<std::string> args = {ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-f", container,
                                           "-i", "pipe:0", "-map", "0:a:0", "-ar", std::to_string(sampleRate), "-ac",
                                           std::to_string(channels), "-f", "f32le", "pipe:1"};
    const int error = spawnChild(pid_, ffmpeg, args, actions);
    posix_spawn_file_actions_destroy(&actions);
    close(in);
    // While the tool held a write end open, the pipe would never report its end, even after
    // ffmpeg's exit.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (error != 0) {
        pid_ = -1;
        // The destructor does not run when a constructor throws, so the pipes are closed here.
        closeAll();
        throw ToolError(1, "cannot start '" + ffmpeg + "': " + std::strerror(error));
    }
}

FfmpegDecoder::~FfmpegDecoder() {
    closeAll();
    if (pid_ > 0) {
        // The child has not been reaped yet; killing it keeps the wait below from lasting as long
        // as the song.
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void FfmpegDecoder::closeAll() {
    for (int* fd : {&out_, &err_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

bool FfmpegDecoder::fill(std::size_t bytes) {
    unsigned char buffer[1 << 16];
    while (pending_.size() < bytes && out_ >= 0) {
        throwIfStopped("reading " + name_);
        pollfd ready[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        // A tenth of a second at a time, so that a stop signal is seen.
        if (poll(ready, err_ >= 0 ? 2 : 1, 100) <= 0) continue;
        // Drained along with the samples: if this pipe filled up, ffmpeg would block on it and
        // send no more sound.
        if (err_ >= 0 && ready[1].revents != 0) {
            const ssize_t got = ::read(err_, buffer, sizeof buffer);
            if (got > 0) {
                messages_.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got));
                if (messages_.size() > kMessagesKept) messages_.erase(0, messages_.size() - kMessagesKept);
            } else if (got == 0 || errno != EINTR) {
                close(err_);
                err_ = -1;
            }
        }
        // A hang-up sets revents too, and the read then returns 0, so any event is worth a read.
        if (ready[0].revents == 0) continue;
        const ssize_t got = ::read(out_, buffer, std::min(sizeof buffer, bytes - pending_.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            close(out_);
            out_ = -1;
            break;
        }
        pending_.insert(pending_.end(), buffer, buffer + got);
    }
    // A failure is thrown here, before the last samples in pending_ are handed out.
    if (out_ < 0) finish();
    return pending_.size() >= bytes;
}

// ffmpeg's end: its status, and what it said when it failed.
void FfmpegDecoder::finish() {
    if (pid_ <= 0) return;
    // What it still has to say comes before it exits.
    char buffer[4096];
    // Reading to the end before waitpid keeps ffmpeg from blocking on a full pipe while the tool
    // waits for its exit.
    while (err_ >= 0) {
        throwIfStopped("reading " + name_);
        pollfd ready{err_, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        const ssize_t got = ::read(err_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            close(err_);
            err_ = -1;
            break;
        }
        messages_.append(buffer, static_cast<std::size_t>(got));
        if (messages_.size() > kMessagesKept) messages_.erase(0, messages_.size() - kMessagesKept);
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Cleared before the throw: the process is reaped, and the system may give its number to
    // another.
    pid_ = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string reason = lastLine(messages_);
        throw ToolError(1, "cannot read '" + name_ + "': ffmpeg failed" + (reason.empty() ? std::string() : ": " + reason));
    }
}

long long FfmpegDecoder::read(double* interleaved, long long frames) {
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(channels_);
    fill(frameBytes * static_cast<std::size_t>(frames));
    // At the end pending_ may hold less than asked for: 20 bytes of stereo are 2 whole frames of
    // 8, and the other 4 bytes stay behind.
    const long long got = std::min<long long>(frames, static_cast<long long>(pending_.size() / frameBytes));
    const std::size_t samples = static_cast<std::size_t>(got * channels_);
    for (std::size_t i = 0; i < samples; ++i) {
        float sample;
        std::memcpy(&sample, pending_.data() + i * sizeof sample, sizeof sample);
        interleaved[i] = sample;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(samples * sizeof(float)));
    return got;
}

}  // namespace tallix
