/*
 * Streams a stretch of audio as a WAV file into a pipe from a background thread. The constructor
 * starts feed(), which writes the header, then the wanted samples, then silence up to the promised
 * length, and closes the descriptor. An error in reading is kept in failure_, which finish() looks
 * at only after joining the thread, so no lock is needed.
 */
#include "sound_feed.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "tools/common/tool_error.h"

namespace tallix {

namespace {

// ffmpeg went away (it failed, or was stopped): its own end says why.
struct ReaderGone {};

// A pipe may take only part of the data, so this loops until all is written; an interrupted write
// is tried again, and any other failure counts as the reader having gone.
void putAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw ReaderGone();
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Lowest byte first: 44100 (0xAC44) in 4 bytes becomes 44 AC 00 00.
void putLittle(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A PCM WAV header for `frames` sample frames; a size past what its fields
// hold is written as their largest value (ffmpeg is told to read to the end).
std::vector<std::uint8_t> wavHeader(const AudioFormat& format, int bytes, long long frames) {
    const long long data = frames * format.channels * bytes;
    // The RIFF size field below is this value plus 36, the header bytes that follow that field, so
    // the cap leaves room for the sum in 32 bits.
    const std::uint32_t dataField = static_cast<std::uint32_t>(std::min<long long>(data, 0xFFFFFFFFLL - 36));
    std::vector<std::uint8_t> header;
    const auto tag = [&header](const char* text) { header.insert(header.end(), text, text + 4); };
    tag("RIFF");
    putLittle(header, dataField + 36, 4);
    tag("WAVE");
    tag("fmt ");
    putLittle(header, 16, 4);
    putLittle(header, 1, 2);  // PCM
    putLittle(header, static_cast<std::uint32_t>(format.channels), 2);
    putLittle(header, static_cast<std::uint32_t>(format.sampleRate), 4);
    putLittle(header, static_cast<std::uint32_t>(format.sampleRate * format.channels * bytes), 4);
    putLittle(header, static_cast<std::uint32_t>(format.channels * bytes), 2);
    putLittle(header, static_cast<std::uint32_t>(8 * bytes), 2);
    tag("data");
    putLittle(header, dataField, 4);
    return header;
}

}  // namespace

SoundFeed::SoundFeed(std::unique_ptr<AudioSource> source, long long first, long long count, int fd)
    : source_(std::move(source)), first_(first), count_(count), fd_(fd) {
    try {
        thread_ = std::thread([this] { feed(); });
    } catch (const std::system_error& error) {
        // The destructor does not run when the constructor throws, so the descriptor has to be
        // closed here.
        close(fd_);
        throw ToolError(1, std::string("cannot start the thread that gives ffmpeg the sound (") + error.what() + ")");
    }
}

SoundFeed::~SoundFeed() {
    if (thread_.joinable()) thread_.join();
}

void SoundFeed::finish() {
    if (thread_.joinable()) thread_.join();
    if (failure_) std::rethrow_exception(failure_);
}

void SoundFeed::feed() {
    try {
        const AudioFormat& format = source_->format();
        // The source's samples have its bits at the top: the top 16 or 24
        // of them are what a 16- or 24-bit file holds.
        const int bytes = format.bits > 16 ? 3 : 2;
        const std::vector<std::uint8_t> header = wavHeader(format, bytes, count_);
        putAll(fd_, header.data(), header.size());

        constexpr long long kChunkFrames = 16384;
        const std::size_t channels = static_cast<std::size_t>(format.channels);
        std::vector<int> chunk(static_cast<std::size_t>(kChunkFrames) * channels);
        std::vector<std::uint8_t> out;
        const auto put = [&](const int* samples, long long frames) {
            out.clear();
            for (std::size_t i = 0; i < static_cast<std::size_t>(frames) * channels; ++i) {
                // Made unsigned so that the shift brings in zeros. For 16 bits the shift is 16:
                // 0x12345678 becomes 0x1234, written as 34 12.
                putLittle(out, static_cast<std::uint32_t>(samples[i]) >> (32 - 8 * bytes), bytes);
            }
            putAll(fd_, out.data(), out.size());
        };
        long long position = 0;
        const long long end = first_ + count_;
        while (position < end) {
            const long long got = source_->read(chunk.data(), std::min(kChunkFrames, end - position));
            if (got == 0) break;
            // Frames before first_ are read but not written. With first_ 20000 and count_ 10000, a
            // full first read of 16384 is skipped whole; the next asks for 13616, skips 3616 and
            // writes 10000.
            const long long skip = std::clamp(first_ - position, 0LL, got);
            put(chunk.data() + skip * format.channels, got - skip);
            position += got;
        }
        std::fill(chunk.begin(), chunk.end(), 0);
        // Audio that ends before first_ has written nothing, so silence is counted from first_,
        // not from position; otherwise the stream would be longer than count_.
        for (long long written = std::max(position, first_); written < end;) {
            const long long silence = std::min(kChunkFrames, end - written);
            put(chunk.data(), silence);
            written += silence;
        }
    } catch (const ReaderGone&) {
    } catch (...) {
        // An exception that left the thread function would end the whole program, so it is carried
        // over to finish().
        failure_ = std::current_exception();
    }
    // Reached on success and failure alike; closing the pipe is what tells the reader that the
    // sound has ended.
    close(fd_);
}

}  // namespace tallix
