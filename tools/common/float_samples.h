#pragma once

namespace tallix {

// A floating-point sample x stands for the 16-bit value x x 32768, the
// inverse of the usual v / 32768, so that a 16-bit file converted to float
// reads back as its own samples. Rounded half away from zero and clamped;
// NaN counts as the lowest value. (The web page converts its decoded samples
// by the same rule.)
short floatToSample16(double x);

// The same at 32 bits, x x 2^31, for a copy of the sound that keeps more
// than 16 bits of a float source.
int floatToSample32(double x);

}  // namespace tallix
