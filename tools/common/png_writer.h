#pragma once

#include <string>

#include "tools/common/picture.h"

namespace tallix {

// Writes `picture` as an 8-bit RGB PNG at `path` (libpng); throws ToolError
// (exit status 1) when it cannot.
void writePng(const std::string& path, const Picture& picture);

}  // namespace tallix
