#pragma once

#include <string>

#include "audio_source.h"

namespace tallix {

// Writes the sample frames [first, first + count) of `source`, read from its
// start, to a 16-bit WAV file: the sound of exactly the frames rendered, for
// ffmpeg to mux in. Stops early at the end of the audio.
void writeWavClip(AudioSource& source, long long first, long long count, const std::string& path);

}  // namespace tallix
