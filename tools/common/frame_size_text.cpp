/*
 * Parses a size such as "1280x720", giving nothing when either side is malformed or out of range.
 */
#include "tools/common/frame_size_text.h"

#include <cctype>

namespace tallix {

namespace {

std::optional<int> parseSide(const std::string& text) {
    // Five digits at most keep value below 100000, so it cannot overflow.
    if (text.empty() || text.size() > 5) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > kMaxSide) return std::nullopt;
    return value;
}

}  // namespace

std::optional<FrameSize> parseSize(const std::string& text) {
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return std::nullopt;
    const auto width = parseSide(text.substr(0, x));
    // In "10x20x30" this is "20x30", which parseSide refuses for its x.
    const auto height = parseSide(text.substr(x + 1));
    if (!width || !height) return std::nullopt;
    return FrameSize{*width, *height};
}

}  // namespace tallix
