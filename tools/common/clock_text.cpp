/*
 * Formats whole seconds as clock text by integer division.
 */
#include "tools/common/clock_text.h"

#include <cstdio>

namespace tallix {

std::string clockText(long long seconds) {
    char text[32];
    if (seconds >= 3600) {
        // 3725 gives 1:02:05: 3725 / 60 is 62, and 62 % 60 leaves 2.
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    }
    return text;
}

}  // namespace tallix
