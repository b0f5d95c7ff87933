#pragma once

#include <vector>

namespace tallix {

inline constexpr int kDemoSampleRate = 44100;
inline constexpr int kDemoChannels = 2;

// The built-in track, synthesised in code: ten seconds of stereo, 16-bit,
// interleaved left/right. It opens and closes in silence, with a quiet bass
// and pad passage and loud drums and arpeggios between, and parts that move
// from one side to the other, so that the core, the orbiters and both bead
// stacks all move. The same samples on every run and machine.
std::vector<short> demoTrack();

}  // namespace tallix
