#pragma once

#include <optional>
#include <string>

#include "options.h"

namespace tallix {

// What is wrong with the outputs a command line names, found before anything
// is read or written: an output that is an input (through symlinks and hard
// links too) or another output, a contact sheet among the frames of --out,
// a folder where a file goes or a file where the frames go, an output that
// exists without --overwrite, a video type this tool does not make, two
// outputs on standard output. Nothing when they are fine.
std::optional<std::string> outputProblem(const Options& options);

// Whether ffmpeg's FLAC encoder, the sound of a .mkv, takes `rate` Hz: any
// rate below 65535, whole tens below 655350, and its table's rates.
bool flacCarriesRate(int rate);

}  // namespace tallix
