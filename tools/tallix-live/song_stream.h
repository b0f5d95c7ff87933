#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/common/audio_source.h"

namespace tallix {

// A song decoded as it plays, on a thread of its own: a bounded stretch of
// it in memory, some seconds ahead of the place it is played from and some
// behind, however long the song. A jump out of that stretch (a seek) makes
// the decoder go there in the file.
class SongStream {
public:
    // Starts decoding `file` from its beginning.
    explicit SongStream(std::unique_ptr<SoundFile> file);
    ~SongStream();
    SongStream(const SongStream&) = delete;
    SongStream& operator=(const SongStream&) = delete;

    int sampleRate() const { return format_.sampleRate; }
    int channels() const { return format_.channels; }
    // Sample frames: the header's claim until the decoder finds the end.
    long long length() const { return length_; }

    // Copies up to `frames` sample frames from `first` on into `interleaved`
    // and returns how many in a row were there; zeros fill the rest. The
    // `leading` reader (the one that plays) is the one the decoder keeps
    // ahead of and goes after when it jumps.
    long long copy(long long first, long long frames, short* interleaved, bool leading);

    // Waits up to `ms` for the frames from `first` on to be decoded (or the
    // end found); for a start without a gap.
    void waitFor(long long first, long long frames, int ms);

private:
    void run();

    std::unique_ptr<SoundFile> file_;
    AudioFormat format_;
    long long capacity_ = 0;  // sample frames held at most
    long long ahead_ = 0;     // decoded ahead of the leading reader

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<short> ring_;  // frame f at (f % capacity_) x channels
    long long first_ = 0, end_ = 0;  // the frames held
    long long lead_ = 0;             // where the leading reader is
    long long seekTo_ = -1;          // where the decoder is to go, or -1
    bool ended_ = false;             // end_ is the end of the song
    std::atomic<long long> length_{0};
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tallix
