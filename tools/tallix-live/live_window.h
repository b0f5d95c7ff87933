#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string>

#include "frame/frame_driver.h"
#include "tools/common/picture.h"
#include "window_place.h"

namespace tallix {

struct PictureRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// Where a picture of `picture` pixels goes in an output of `output` pixels:
// scaled by the largest whole number that fits (at least 1), centred, the
// rest left black.
PictureRect pictureRect(const FrameSize& output, const FrameSize& picture);

// The window: the plug-in's 175x90 samples scaled by whole numbers with crisp
// pixels, or in the detail mode a picture traced at the window's own size.
class LiveWindow {
public:
    // A window of `size` pixels, in steps of 350x180 with `scale` when the
    // size is 0x0, or at `place` when given; fullscreen from the start with
    // `fullscreen`. Throws ToolError (exit status 1) when there is no display.
    LiveWindow(int scale, const FrameSize& size, bool detail, const std::optional<WindowPlace>& place = std::nullopt,
               bool fullscreen = false);
    ~LiveWindow();
    LiveWindow(const LiveWindow&) = delete;
    LiveWindow& operator=(const LiveWindow&) = delete;

    bool detail() const { return detail_; }
    // "tallix-live: WHAT" in the title bar and the task list.
    void setSubject(const std::string& what);
    // False while minimized or hidden: nobody sees a frame drawn then.
    bool visible() const;
    void toggleDetail() { detail_ = !detail_; }
    void toggleFullscreen();
    bool fullscreen() const;
    // Where the window is now; nothing while fullscreen.
    std::optional<WindowPlace> place() const;
    // One whole step of 350x180 bigger or smaller (not in fullscreen).
    void resizeBy(int steps);

    // Whether a picture shown waits for the display's refresh, and the
    // refresh's period (0 when the display does not say).
    bool vsync() const { return vsync_; }
    double refreshMs() const;

    // What to trace: 175x90, or the window's size in pixels in the detail mode.
    FrameSize traceSize() const;

    // Shows a picture of `size` pixels, 8-bit RGB rows top first. With
    // `readBack`, the window's pixels as drawn are read back into it.
    void show(const std::uint8_t* rgb, const FrameSize& size, Picture* readBack = nullptr);

private:
    FrameSize outputSize() const;

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    FrameSize textureSize_{0, 0};
    bool detail_ = false;
    bool vsync_ = false;
    SDL_Rect byHand_{0, 0, 0, 0};  // the window before a fullscreen made by hand, else empty
    int scale_ = 1;
};

}  // namespace tallix
