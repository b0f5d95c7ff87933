#include "live_window.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "frame/color_buffer.h"
#include "tools/common/tool_error.h"

namespace tallix {

namespace {

constexpr int kMaxScale = 8;

}  // namespace

PictureRect pictureRect(const FrameSize& output, const FrameSize& picture) {
    const int k = std::max(1, std::min(output.width / picture.width, output.height / picture.height));
    PictureRect rect;
    rect.width = picture.width * k;
    rect.height = picture.height * k;
    rect.x = (output.width - rect.width) / 2;
    rect.y = (output.height - rect.height) / 2;
    return rect;
}

LiveWindow::LiveWindow(int scale, const FrameSize& size, bool detail) : detail_(detail), scale_(scale) {
    const auto noDisplay = [](const std::string& reason) {
        return ToolError(1, "no display to open the window on (" + reason +
                                "); run it on the desktop, or under a virtual display: xvfb-run tallix-live ...");
    };
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw noDisplay(std::string("SDL: ") + SDL_GetError());
    // Without a display SDL falls back to drawing off screen, where nobody
    // would see the window; that only when asked for (SDL_VIDEODRIVER).
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if ((driver == "offscreen" || driver == "dummy") && std::getenv("SDL_VIDEODRIVER") == nullptr) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw noDisplay("neither DISPLAY nor WAYLAND_DISPLAY leads to one");
    }
    // Whole-number scaling with crisp pixels: never smoothed.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    const int width = size.width > 0 ? size.width : kWindowWidth * scale;
    const int height = size.height > 0 ? size.height : kWindowHeight * scale;
    window_ = SDL_CreateWindow("tallix-live", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) {
        const std::string reason = SDL_GetError();
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw ToolError(1, "cannot open the window (SDL: " + reason + ")");
    }
    SDL_SetWindowMinimumSize(window_, kImageWidth, kImageHeight);
}

LiveWindow::~LiveWindow() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void LiveWindow::toggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void LiveWindow::resizeBy(int steps) {
    if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return;
    int width = 0, height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    // From the largest whole step the window holds now.
    const int now = std::max(1, std::min(width / kWindowWidth, height / kWindowHeight));
    scale_ = std::clamp(now + steps, 1, kMaxScale);
    SDL_SetWindowSize(window_, kWindowWidth * scale_, kWindowHeight * scale_);
}

FrameSize LiveWindow::outputSize() const {
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    return {std::max(1, width), std::max(1, height)};
}

FrameSize LiveWindow::traceSize() const { return detail_ ? outputSize() : FrameSize{}; }

void LiveWindow::show(const std::uint8_t* rgb, const FrameSize& size, Picture* readBack) {
    if (texture_ == nullptr || textureSize_.width != size.width || textureSize_.height != size.height) {
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, size.width, size.height);
        if (texture_ == nullptr) throw ToolError(1, std::string("cannot draw in the window (SDL: ") + SDL_GetError() + ")");
        textureSize_ = size;
    }
    SDL_UpdateTexture(texture_, nullptr, rgb, size.width * 3);
    const FrameSize output = outputSize();
    const PictureRect rect = pictureRect(output, size);
    const SDL_Rect target{rect.x, rect.y, rect.width, rect.height};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    if (readBack != nullptr) {
        readBack->width = output.width;
        readBack->height = output.height;
        readBack->rgb.assign(static_cast<std::size_t>(output.width) * output.height * 3, 0);
        if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, readBack->rgb.data(), output.width * 3) != 0) {
            throw ToolError(1, std::string("cannot read the window back (SDL: ") + SDL_GetError() + ")");
        }
    }
    SDL_RenderPresent(renderer_);
}

}  // namespace tallix
