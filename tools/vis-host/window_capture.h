#pragma once

#include <windows.h>

#include <string>

namespace vishost {

// Saves the top-left width x height pixels of `window`'s client area as a
// 24-bit BMP file. False, with `error` set, when that fails.
bool captureWindow(HWND window, int width, int height, const std::string& path, std::string& error);

}  // namespace vishost
