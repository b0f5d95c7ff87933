/*
 * Decodes a sound file on a background thread into a ring buffer that readers copy out of by frame
 * number. The half-open range from first_ to end_ says which frames the ring holds, and it changes
 * under mutex_ alone. The leading reader's copy() moves lead_, which lets the decoder run on, or
 * posts a jump in seekTo_; run() answers with new frames and wakes waitFor() through changed_.
 */
#include "song_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace tallix {

namespace {

constexpr int kChunkFrames = 4096;
// Twenty seconds held less twelve decoded ahead leave about eight behind the leading reader: at
// 44100 Hz, 882000 frames held and 529200 ahead.
constexpr int kSecondsHeld = 20;
constexpr int kSecondsAhead = 12;

}  // namespace

SongStream::SongStream(std::unique_ptr<SoundFile> file) : file_(std::move(file)), format_(file_->format()) {
    capacity_ = static_cast<long long>(format_.sampleRate) * kSecondsHeld;
    ahead_ = static_cast<long long>(format_.sampleRate) * kSecondsAhead;
    ring_.assign(static_cast<std::size_t>(capacity_ * format_.channels), 0);
    length_ = format_.frames;
    // Started last, because run() uses the ring and the sizes set above.
    thread_ = std::thread([this] { run(); });
}

SongStream::~SongStream() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void SongStream::run() {
    std::vector<short> chunk(static_cast<std::size_t>(kChunkFrames) * format_.channels);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Sleeps once enough is decoded ahead or the song has ended; a seek wakes it even then, so
        // playing can jump back from the end.
        changed_.wait(lock, [this] { return stopping_ || seekTo_ >= 0 || (!ended_ && end_ < lead_ + ahead_); });
        if (stopping_) return;
        if (seekTo_ >= 0) {
            const long long to = seekTo_;
            seekTo_ = -1;
            lock.unlock();
            const bool went = file_->seek(to);
            lock.lock();
            // A file that cannot seek plays on from where it was.
            if (went) first_ = end_ = to;
            ended_ = false;
            continue;
        }
        const long long at = end_;
        // The file is read without the lock, so that copy() need not wait for the decoding.
        lock.unlock();
        long long got = 0;
        bool failed = false;
        try {
            got = file_->read(chunk.data(), kChunkFrames);
        } catch (const std::exception&) {
            failed = true;  // a song that cannot be read on ends there
        }
        lock.lock();
        if (seekTo_ >= 0 || end_ != at) continue;  // a seek came in between: this chunk is stale
        if (got == 0 || failed) {
            ended_ = true;
            length_ = end_;
            changed_.notify_all();
            continue;
        }
        for (long long i = 0; i < got; ++i) {
            const long long slot = (end_ + i) % capacity_;
            std::copy_n(&chunk[static_cast<std::size_t>(i * format_.channels)], format_.channels,
                        &ring_[static_cast<std::size_t>(slot * format_.channels)]);
        }
        end_ += got;
        // Past capacity_ the new frames have overwritten the oldest, so the start of the range
        // moves up.
        first_ = std::max(first_, end_ - capacity_);
        changed_.notify_all();
    }
}

long long SongStream::copy(long long first, long long frames, short* interleaved, bool leading) {
    const int channels = format_.channels;
    std::memset(interleaved, 0, static_cast<std::size_t>(frames * channels) * sizeof(short));
    std::unique_lock<std::mutex> lock(mutex_);
    if (leading) {
        lead_ = first;
        // Out of what is held, and not just ahead of the decoder: go there,
        // a second early, so that what lags behind the player is there too.
        if (first < first_ || first > end_ + format_.sampleRate) {
            // At 44100 Hz a jump to frame 441000 asks for 396900. Emptying the range here keeps
            // old frames from being copied before the decoder has moved.
            seekTo_ = std::max(0LL, first - format_.sampleRate);
            first_ = end_ = seekTo_;
            ended_ = false;
        }
        lock.unlock();
        changed_.notify_all();
        lock.lock();
    }
    long long have = 0;
    // Stops at the first frame not held; if `first` itself is missing, nothing is copied, even
    // when later frames are there.
    for (long long f = first; f < first + frames && f >= first_ && f < end_; ++f, ++have) {
        const long long slot = f % capacity_;
        std::copy_n(&ring_[static_cast<std::size_t>(slot * channels)], channels, interleaved + (f - first) * channels);
    }
    return have;
}

void SongStream::waitFor(long long first, long long frames, int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(ms),
                      [&] { return ended_ || (first >= first_ && first + frames <= end_); });
}

}  // namespace tallix
