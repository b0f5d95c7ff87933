#include "plugin/presentation.h"

#include <cstdint>

#include "frame/color_buffer.h"
#include "frame/screen_color.h"

namespace tallix {

namespace {

// The picture in device-independent form, handed to the back buffer in one
// call: setting its 63,000 pixels one SetPixel at a time costs most of a frame
// period under Wine. Rows top first, each pixel 0x00RRGGBB.
std::uint32_t gPixels[kWindowHeight][kWindowWidth];

BITMAPINFO pictureFormat() {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kWindowWidth;
    info.bmiHeader.biHeight = -kWindowHeight;  // negative: top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

}  // namespace

void presentFrame(const Rgb* colorBuffer, const BackBuffer& back, HWND visWindow) {
    for (int r = 0; r < kImageHeight; ++r) {
        std::uint32_t* top = gPixels[kBlockSize * r];
        std::uint32_t* bottom = gPixels[kBlockSize * r + 1];
        for (int c = 0; c < kImageWidth; ++c) {
            const ScreenColor colour = screenColor(colorBuffer[r * kImageWidth + c]);
            const std::uint32_t pixel = static_cast<std::uint32_t>(colour.blue) |
                                        static_cast<std::uint32_t>(colour.green) << 8 |
                                        static_cast<std::uint32_t>(colour.red) << 16;
            top[kBlockSize * c] = top[kBlockSize * c + 1] = pixel;
            bottom[kBlockSize * c] = bottom[kBlockSize * c + 1] = pixel;
        }
    }
    // Into the bitmap through backDC: SetDIBits would want the bitmap
    // deselected first, this writes it where it stands.
    const BITMAPINFO format = pictureFormat();
    SetDIBitsToDevice(back.backDC, 0, 0, kWindowWidth, kWindowHeight, 0, 0, 0, kWindowHeight, gPixels, &format,
                      DIB_RGB_COLORS);

    HDC windowDC = GetDC(visWindow);
    BitBlt(windowDC, 0, 0, kWindowWidth, kWindowHeight, back.backDC, 0, 0, SRCCOPY);
    ReleaseDC(visWindow, windowDC);
}

}  // namespace tallix
