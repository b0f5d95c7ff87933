#pragma once

#include <string>

#include "tools/common/audio_source.h"

namespace tallix {

// Writes the sample frames [first, first + count) of `source`, read from its
// start, to a WAV file at the source's depth (16 or 24 bits): the sound of
// exactly the frames rendered, for ffmpeg to mux in. Where the audio ends
// sooner, silence makes up the rest, so that sound and pictures last as long.
void writeWavClip(AudioSource& source, long long first, long long count, const std::string& path);

}  // namespace tallix
