#pragma once

#include <cstdint>
#include <string>

namespace tallix {

// "frame-0001 0123456789abcdef": a frame's number (from 1) and its colour
// buffer's checksum, as the tools print them with --checksums (no newline).
std::string checksumLine(long long number, std::uint64_t checksum);

}  // namespace tallix
