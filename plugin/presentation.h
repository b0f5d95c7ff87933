#pragma once

// Showing the picture: each sample of the colour buffer becomes a 2x2 block of
// the back buffer, which is then copied into the visualization window.

#include <windows.h>

#include "scene/rgb.h"

namespace tallix {

// A 350x180 screen-compatible bitmap selected into a memory device context.
// It keeps the last frame, so that the window repaints without rendering.
struct BackBuffer {
    HDC backDC = nullptr;
    HBITMAP backBitmap = nullptr;
    HGDIOBJ previousBitmap = nullptr;  // what backDC held before backBitmap
};

// Writes the 175x90 samples at `colorBuffer` into the back buffer, then copies
// the back buffer to `visWindow` at (0, 0).
void presentFrame(const Rgb* colorBuffer, const BackBuffer& back, HWND visWindow);

}  // namespace tallix
