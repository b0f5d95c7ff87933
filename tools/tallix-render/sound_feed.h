#pragma once

#include <exception>
#include <memory>
#include <thread>

#include "tools/common/audio_source.h"

namespace tallix {

// The sample frames [first, first + count) of `source`, read from its start,
// as a WAV stream at the source's depth (16 or 24 bits), written on a thread
// of its own into `fd` (ffmpeg's pipe) as ffmpeg takes it: the sound of
// exactly the frames rendered, with nothing of the song's size on disk.
// Where the audio ends sooner, silence makes up the rest, so that sound and
// pictures last as long. The feed owns `fd` and closes it at the end.
class SoundFeed {
public:
    SoundFeed(std::unique_ptr<AudioSource> source, long long first, long long count, int fd);
    // Waits for the thread, which ends once the pipe's reader has gone.
    ~SoundFeed();
    SoundFeed(const SoundFeed&) = delete;
    SoundFeed& operator=(const SoundFeed&) = delete;

    // Waits for the whole stream; rethrows what failed in reading the song.
    void finish();

private:
    void feed();

    std::unique_ptr<AudioSource> source_;
    long long first_;
    long long count_;
    int fd_;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace tallix
