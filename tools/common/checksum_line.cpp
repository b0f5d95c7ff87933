#include "checksum_line.h"

#include <cstdio>

namespace tallix {

std::string checksumLine(long long number, std::uint64_t checksum) {
    char line[48];
    std::snprintf(line, sizeof line, "frame-%04lld %016llx", number, static_cast<unsigned long long>(checksum));
    return line;
}

}  // namespace tallix
