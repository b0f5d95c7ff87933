#pragma once

#include <cstdint>
#include <string>

namespace tallix {

// The digits of a run's frame numbers: those of its last number, at least
// four, so that names sort in frame order.
int frameNumberDigits(long long lastNumber);

// "frame-0001 0123456789abcdef": a frame's number (from 1) with `digits`
// digits and its colour buffer's checksum, as the tools print them with
// --checksums (no newline).
std::string checksumLine(long long number, std::uint64_t checksum, int digits = 4);

}  // namespace tallix
