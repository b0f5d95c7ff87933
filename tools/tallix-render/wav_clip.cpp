#include "wav_clip.h"

#include <sndfile.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "tools/common/tool_error.h"

namespace tallix {

namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

}  // namespace

void writeWavClip(AudioSource& source, long long first, long long count, const std::string& path) {
    const AudioFormat& format = source.format();
    SF_INFO info{};
    info.samplerate = format.sampleRate;
    info.channels = format.channels;
    info.format = SF_FORMAT_WAV | (format.bits > 16 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file) throw ToolError(1, "cannot write '" + path + "': " + sf_strerror(nullptr));

    constexpr long long kChunkFrames = 16384;
    std::vector<int> chunk(static_cast<std::size_t>(kChunkFrames * format.channels));
    const auto put = [&](const int* samples, long long frames) {
        if (frames > 0 && sf_writef_int(file.get(), samples, frames) != frames) {
            throw ToolError(1, "cannot write '" + path + "': " + sf_strerror(file.get()));
        }
    };
    long long position = 0;
    const long long end = first + count;
    while (position < end) {
        const long long got = source.read(chunk.data(), std::min(kChunkFrames, end - position));
        if (got == 0) break;
        const long long skip = std::clamp(first - position, 0LL, got);
        put(chunk.data() + skip * format.channels, got - skip);
        position += got;
    }
    std::fill(chunk.begin(), chunk.end(), 0);
    for (long long written = std::max(position, first); written < end;) {
        const long long silence = std::min(kChunkFrames, end - written);
        put(chunk.data(), silence);
        written += silence;
    }
}

}  // namespace tallix
