/*
 * Copies a window's pixels through a memory bitmap into a buffer and writes that as an
 * uncompressed 24-bit BMP file. Nothing is written unless all rows were read.
 */
#include "window_capture.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace vishost {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool captureWindow(HWND window, int width, int height, const std::string& path, std::string& error) {
    // BMP rows: bottom row first, each padded to a multiple of 4 bytes.
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // At 350x180 a row has 1050 bytes of colour, padded to 1052, so the image takes 189360 bytes.
    // The positive biHeight above is what asks for the bottom row first.
    info.bmiHeader.biSizeImage = static_cast<DWORD>(rowBytes * height);
    std::vector<unsigned char> pixels(info.bmiHeader.biSizeImage);

    HDC windowDC = GetDC(window);
    HDC memoryDC = CreateCompatibleDC(windowDC);
    HBITMAP bitmap = CreateCompatibleBitmap(windowDC, width, height);
    HGDIOBJ previous = SelectObject(memoryDC, bitmap);
    const bool copied = BitBlt(memoryDC, 0, 0, width, height, windowDC, 0, 0, SRCCOPY) != 0;
    // GetDIBits requires that the bitmap is not selected into a device context, so it is taken out
    // before the read.
    SelectObject(memoryDC, previous);
    const bool read = copied && GetDIBits(memoryDC, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info,
                                          DIB_RGB_COLORS) == height;
    DeleteObject(bitmap);
    DeleteDC(memoryDC);
    ReleaseDC(window, windowDC);
    if (!read) {
        error = "cannot read the pixels of the plug-in's window";
        return false;
    }

    BITMAPFILEHEADER file{};
    file.bfType = 0x4d42;  // "BM"
    file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    file.bfSize = file.bfOffBits + info.bmiHeader.biSizeImage;
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(path.c_str(), "wb"));
    // Each step runs only if those before it succeeded. The close is tested as well, because
    // buffered data may fail to reach the disk only then; release() keeps the deleter from closing
    // the file twice, and after an earlier failure the deleter does the closing.
    const bool written = out && std::fwrite(&file, sizeof file, 1, out.get()) == 1 &&
                         std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out.get()) == 1 &&
                         std::fwrite(pixels.data(), pixels.size(), 1, out.get()) == 1 &&
                         std::fclose(out.release()) == 0;
    if (!written) {
        error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}

}  // namespace vishost
