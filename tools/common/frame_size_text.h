#pragma once

#include <optional>
#include <string>

#include "frame/frame_driver.h"

namespace tallix {

// "WxH" (or "WXH"), each a whole number from 1 to kMaxSide: the tools' --size.
inline constexpr int kMaxSide = 8192;
std::optional<FrameSize> parseSize(const std::string& text);

}  // namespace tallix
