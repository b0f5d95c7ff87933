// presentFrame: every sample a 2x2 block of the back buffer, with the
// colours that setting each pixel with SetPixel would have given, then
// copied to the window.
#include <windows.h>

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_main.h"
#include "frame/color_buffer.h"
#include "frame/frame_driver.h"
#include "plugin/presentation.h"
#include "tracer/trace_log.h"

namespace {

using tallix::kImageHeight;
using tallix::kImageWidth;
using tallix::kWindowHeight;
using tallix::kWindowWidth;
using tallix::Rgb;

// A back buffer made as onInit makes it, and a window to present to.
class Surface {
public:
    // The bitmap is made to match the screen's DC, not backDC_: a new memory DC holds a monochrome
    // bitmap, and one compatible with it would be monochrome too.
    Surface() {
        backDC_ = CreateCompatibleDC(nullptr);
        HDC screen = GetDC(nullptr);
        back_.backDC = backDC_;
        back_.backBitmap = CreateCompatibleBitmap(screen, kWindowWidth, kWindowHeight);
        ReleaseDC(nullptr, screen);
        back_.previousBitmap = SelectObject(backDC_, back_.backBitmap);
        // A popup without border or caption, so its client area is the full window size and the
        // last pixel of the picture can be read from it.
        window_ = CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, kWindowWidth, kWindowHeight, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    }
    ~Surface() {
        DestroyWindow(window_);
        // A bitmap cannot be deleted while it is selected into a DC, so the first one goes back in
        // before either is deleted.
        SelectObject(backDC_, back_.previousBitmap);
        DeleteDC(backDC_);
        DeleteObject(back_.backBitmap);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    const tallix::BackBuffer& back() const { return back_; }
    HDC dc() const { return backDC_; }
    HWND window() const { return window_; }

private:
    HDC backDC_;
    tallix::BackBuffer back_;
    HWND window_;
};

std::vector<Rgb> uniform(const Rgb& sample) { return std::vector<Rgb>(kImageWidth * kImageHeight, sample); }

// The colour of a sample written out from its rule, independently of the
// plug-in's conversion: x255 truncated, component 0 red, 2 green, 1 blue.
COLORREF expectedColor(const Rgb& sample) {
    // The cast drops the fraction: 0.5 gives 127.5 and so 127, 0.999 gives 254.745 and so 254.
    auto byte = [](double v) { return static_cast<int>(v * 255.0); };
    return RGB(byte(sample[0]), byte(sample[2]), byte(sample[1]));
}

std::string where(int x, int y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

TEST(Presentation, sample_colours) {
    struct Row {
        Rgb sample;
        COLORREF shown;
    };
    // The last row has three different components, so a swapped channel shows: 0.2 gives red 51,
    // 0.4 gives blue 102 and 0.6 gives green 153.
    const Row rows[] = {
        {{0.0, 0.0, 0.0}, RGB(0, 0, 0)},        {{1.0, 0.0, 0.0}, RGB(255, 0, 0)},
        {{0.0, 1.0, 0.0}, RGB(0, 0, 255)},      {{0.0, 0.0, 1.0}, RGB(0, 255, 0)},
        {{0.5, 0.5, 0.5}, RGB(127, 127, 127)},  {{0.999, 0.0, 0.0}, RGB(254, 0, 0)},
        {{1.0, 1.0, 1.0}, RGB(255, 255, 255)},  {{0.2, 0.4, 0.6}, RGB(51, 153, 102)},
    };
    // One surface serves all rows, so each call must also paint over the picture before it.
    Surface surface;
    for (const Row& row : rows) {
        SCOPED_TRACE("sample (" + std::to_string(row.sample[0]) + ", " + std::to_string(row.sample[1]) + ", " +
                     std::to_string(row.sample[2]) + ")");
        const std::vector<Rgb> image = uniform(row.sample);
        tallix::presentFrame(image.data(), surface.back(), surface.window());
        // The four corners of the 350 by 180 picture and one point inside it.
        for (const POINT& p : {POINT{0, 0}, POINT{349, 0}, POINT{0, 179}, POINT{349, 179}, POINT{200, 77}}) {
            SCOPED_TRACE(where(p.x, p.y));
            EXPECT_EQ(GetPixel(surface.dc(), p.x, p.y), row.shown);
        }
        // The reads above saw the back buffer; this one sees the window, at its far corner, so a
        // missing or short copy fails here.
        HDC windowDC = GetDC(surface.window());
        EXPECT_EQ(GetPixel(windowDC, 349, 179), row.shown);
        ReleaseDC(surface.window(), windowDC);
    }
}

TEST(Presentation, corner_samples_fill_their_blocks) {
    std::vector<Rgb> image = uniform({0.0, 0.0, 0.0});
    // The two ends of the array get different colours, so a picture mirrored or turned upside down
    // puts the wrong one in a corner.
    image.front() = {1.0, 0.0, 0.0};
    image.back() = {0.0, 0.0, 1.0};
    Surface surface;
    tallix::presentFrame(image.data(), surface.back(), surface.window());
    struct Pixel {
        int x, y;
        COLORREF colour;
    };
    const COLORREF red = RGB(255, 0, 0), green = RGB(0, 255, 0), black = RGB(0, 0, 0);
    // The black pixels at 2, 347 and 177 show that a block stops after two pixels each way: the
    // last sample covers 348 to 349 across and 178 to 179 down.
    const Pixel pixels[] = {
        {0, 0, red},       {1, 0, red},       {0, 1, red},       {1, 1, red},       {2, 0, black},
        {0, 2, black},     {2, 2, black},     {348, 178, green}, {349, 178, green}, {348, 179, green},
        {349, 179, green}, {347, 179, black}, {349, 177, black}, {347, 177, black},
    };
    for (const Pixel& p : pixels) {
        SCOPED_TRACE(where(p.x, p.y));
        EXPECT_EQ(GetPixel(surface.dc(), p.x, p.y), p.colour);
    }
}

// What one call gives against the picture set one pixel at a time, for a
// rendered frame and for a field of every byte value in every channel.
TEST(Presentation, same_pixels_as_set_pixel) {
    std::vector<Rgb> rendered(kImageWidth * kImageHeight);
    tallix::Waveform loud;
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 576; ++j) loud[c][j] = j % 2 == 0 ? 0 : 255;
    tallix::OrbitAngles angles;
    angles.advance();
    std::ostream* log = tallix::traceLog();
    // Tracing is off just for this render; the saved pointer puts the earlier setting back.
    tallix::setTraceLog(nullptr);
    tallix::renderFrame(loud, angles, rendered.data());
    tallix::setTraceLog(log);

    std::vector<Rgb> ramp(kImageWidth * kImageHeight);
    // The three channels run at different paces, so their bytes meet in many combinations. Taking
    // 1e-9 off puts the second just under a whole byte: 7/255 becomes about 6.9999997 after
    // scaling and must truncate to 6, where rounding would give 7. At 0 it is slightly negative
    // and truncates to 0.
    for (int i = 0; i < kImageWidth * kImageHeight; ++i)
        ramp[i] = {(i % 256) / 255.0, ((i * 7) % 256) / 255.0 - 1e-9, std::fmod(i * 0.001, 1.0)};

    const std::pair<const char*, const std::vector<Rgb>*> images[] = {{"rendered frame", &rendered},
                                                                      {"ramp", &ramp}};
    for (const auto& [name, image] : images) {
        SCOPED_TRACE(name);
        Surface presented;
        tallix::presentFrame(image->data(), presented.back(), presented.window());

        // Built the same way as the presented surface, so both have the same colour depth and
        // GetPixel's answers can be compared directly.
        Surface reference;
        for (int r = 0; r < kImageHeight; ++r)
            for (int c = 0; c < kImageWidth; ++c) {
                const COLORREF colour = expectedColor((*image)[r * kImageWidth + c]);
                SetPixel(reference.dc(), 2 * c, 2 * r, colour);
                SetPixel(reference.dc(), 2 * c, 2 * r + 1, colour);
                SetPixel(reference.dc(), 2 * c + 1, 2 * r, colour);
                SetPixel(reference.dc(), 2 * c + 1, 2 * r + 1, colour);
            }
        int differing = 0;
        for (int y = 0; y < kWindowHeight; ++y)
            for (int x = 0; x < kWindowWidth; ++x) {
                const COLORREF got = GetPixel(presented.dc(), x, y);
                const COLORREF want = GetPixel(reference.dc(), x, y);
                // The increment runs on a mismatch alone, and the first one is reported with its
                // place; the rest are just counted, so a wholly wrong picture does not print a
                // line for every pixel.
                if (got != want && differing++ == 0) {
                    SCOPED_TRACE(where(x, y));
                    EXPECT_EQ(got, want);
                }
            }
        EXPECT_EQ(differing, 0);
    }
}

}  // namespace
