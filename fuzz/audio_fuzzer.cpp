// tallix-render's audio input on mutated music files (WAV, FLAC, OGG and
// whatever else libsndfile recognises): the file gives frames, or the tool
// refuses it with one clear line; it never crashes. The input goes the way
// of a render: decoded into the frames' waveforms, then opened again for the
// video's sound track.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/common/audio_source.h"
#include "tools/common/audio_waveforms.h"
#include "fuzz_check.h"
#include "tools/common/tool_error.h"
#include "sound_feed.h"

using namespace tallix;

namespace {

constexpr int kFps = 40;  // the tool's default
// Enough frames to cross a few of the decoder's chunks, few enough to stay fast.
constexpr long long kMaxFrames = 48;
// The clip of those frames, at most this many samples of all channels: a
// header may claim many channels at a high rate, and the clip pads its
// sound out with silence to the frames' full length.
constexpr long long kMaxClipSamples = 1 << 20;

// A file in memory with a path that libsndfile can open like any other.
class MemoryFile {
public:
    explicit MemoryFile(const char* name) : fd_(memfd_create(name, 0)) { FUZZ_CHECK(fd_ >= 0); }
    ~MemoryFile() { close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    void assign(const std::uint8_t* data, std::size_t size) {
        FUZZ_CHECK(ftruncate(fd_, 0) == 0);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            FUZZ_CHECK(n > 0);
            done += static_cast<std::size_t>(n);
        }
    }
    void clear() { FUZZ_CHECK(ftruncate(fd_, 0) == 0); }

    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The one line the tool prints for a file it refuses.
void checkRefusal(const ToolError& error) {
    const std::string message = error.what();
    FUZZ_CHECK(error.exitCode() == 1);
    FUZZ_CHECK(startsWith(message, "cannot read '") || startsWith(message, "cannot write '"));
    FUZZ_CHECK(message.find('\n') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile input("tallix-fuzz-song");
    static MemoryFile clip("tallix-fuzz-clip.wav");
    input.assign(data, size);
    try {
        AudioWaveforms waveforms(std::make_unique<SoundFile>(input.path()), kFps);
        const AudioFormat format = waveforms.format();
        FUZZ_CHECK(format.channels >= 1 && format.sampleRate >= 1);
        const long long frames = std::min(waveforms.frameCount(), kMaxFrames);
        Waveform waveform;
        for (long long frame = 0; frame < frames; ++frame) {
            waveforms.waveformAt(frame, waveform);
            for (int level : measureLevels(waveform)) FUZZ_CHECK(level >= 0 && level <= 127);
        }

        // The sound of exactly those frames, as a video is given it, from a
        // second opening of the file.
        const long long end = std::min(frameStartSample(frames, format.sampleRate, kFps), kMaxClipSamples / format.channels);
        clip.clear();
        const int fd = open(clip.path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        FUZZ_CHECK(fd >= 0);
        SoundFeed feed(std::make_unique<SoundFile>(input.path()), 0, end, fd);
        feed.finish();
    } catch (const ToolError& error) {
        checkRefusal(error);
    }
    return 0;
}
