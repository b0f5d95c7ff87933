#pragma once

namespace tallix {

// Sine, cosine and whole powers that give the same doubles on every platform.
// The C libraries round these functions differently in the last bit: glibc
// misrounds about one orbit angle in a thousand and one power of a float in
// 1,500, the mingw runtime of the 32-bit DLL others, so the DLL drew other
// pictures than the native build from frame 58 on. These are correctly
// rounded: worked in double-double arithmetic (about 2^-100 relative), then
// rounded once, so every platform gives the one right answer.

// For |x| up to 2^25 x pi/2 (about 5e7: 1.2e8 frames of the fastest orbit);
// beyond, the C library's.
double portableSin(double x);
double portableCos(double x);

// base^exponent for a whole exponent from 0 to 2^16, any finite base;
// otherwise, the C library's pow.
double portablePow(double base, double exponent);
// The same, with every exact product error formed by Dekker's splitting even
// where portablePow lets the processor's fused multiply-add form it: the two
// must agree to the last bit.
double portablePowBySplitting(double base, double exponent);
// portablePow of two bases to the one exponent, side by side where both
// take the common path: the same bits as two calls.
void portablePows(double base0, double base1, double exponent, double& power0, double& power1);
void portablePowsBySplitting(double base0, double base1, double exponent, double& power0, double& power1);

}  // namespace tallix
