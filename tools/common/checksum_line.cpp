/*
 * Formats a frame number and its checksum as one fixed-width line.
 */
#include "tools/common/checksum_line.h"

#include <algorithm>
#include <cstdio>

namespace tallix {

int frameNumberDigits(long long lastNumber) {
    int digits = 1;
    // 12345 is divided four times, giving 5; 7 gives 1, raised to 4 below.
    for (long long rest = lastNumber; rest >= 10; rest /= 10) ++digits;
    return std::max(digits, 4);
}

std::string checksumLine(long long number, std::uint64_t checksum, int digits) {
    char line[64];
    std::snprintf(line, sizeof line, "frame-%0*lld %016llx", digits, number, static_cast<unsigned long long>(checksum));
    return line;
}

}  // namespace tallix
