#pragma once

#include <string>

#include "tools/common/picture.h"

namespace tallix {

// Writes `picture` as an 8-bit RGB PNG at `path` (libpng); throws ToolError
// (exit status 1) when it cannot, naming the file `name` (by default `path`:
// a temporary is named as the output it becomes) and the reason.
void writePng(const std::string& path, const Picture& picture, const std::string& name = "");

}  // namespace tallix
