/*
 * Opens the SDL window and draws RGB pictures in it, enlarged by whole numbers and centred on
 * black. The constructor settles size and place within the display's usable area, then creates the
 * window and its renderer. For each frame a caller asks traceSize what to trace and passes the
 * pixels to show, which keeps one texture and replaces it when the picture's size changes.
 * Fullscreen goes through the window manager if there is one; otherwise the window is stretched
 * over the display, and byHand_ holds its former rectangle. That rectangle is also what tells the
 * other methods that such a fullscreen is on.
 */
#include "live_window.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "frame/color_buffer.h"
#include "tools/common/tool_error.h"

namespace tallix {

namespace {

constexpr int kMaxScale = 8;

// The display's area less its panels and docks; the whole display if SDL
// cannot tell.
SDL_Rect usableArea(int display) {
    SDL_Rect area{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(display, &area) != 0 || area.w <= 0 || area.h <= 0) {
        // With neither call answering, an area of the largest scale is assumed, so that the size
        // asked for is hardly cut.
        if (SDL_GetDisplayBounds(display, &area) != 0) area = SDL_Rect{0, 0, kWindowWidth * kMaxScale, kWindowHeight * kMaxScale};
    }
    return area;
}

// The largest whole step of 350x180 within `area`, at least 1.
int maxScaleWithin(const SDL_Rect& area) {
    // The tighter side decides: 1920x1080 gives 1920 / 350 = 5 and 1080 / 180 = 6, so 5. An area
    // smaller than one step still gives 1.
    return std::clamp(std::min(area.w / kWindowWidth, area.h / kWindowHeight), 1, kMaxScale);
}

// Whether an X window manager runs (it names itself on the root window); on
// other systems there is always one.
bool hasWindowManager(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL reads the version before it fills the structure, so it has to be set first.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return true;
    Display* display = info.info.x11.display;
    // True asks only for an atom that exists already; None means that no client of this X server
    // has used the name.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                          &count, &left, &data) == Success &&
                       count == 1;
    // Xlib allocates the data, and it has to be freed with XFree whether or not the property was
    // as expected.
    if (data != nullptr) XFree(data);
    return found;
}

}  // namespace

PictureRect pictureRect(const FrameSize& output, const FrameSize& picture) {
    // Example: a 175x90 picture in 800x400 gives min(4, 4) = 4, so 700x360 at x 50, y 20. A
    // picture larger than the output keeps factor 1 and gets a negative x or y, which cuts its
    // edges evenly.
    const int k = std::max(1, std::min(output.width / picture.width, output.height / picture.height));
    PictureRect rect;
    rect.width = picture.width * k;
    rect.height = picture.height * k;
    rect.x = (output.width - rect.width) / 2;
    rect.y = (output.height - rect.height) / 2;
    return rect;
}

// Acquires the video subsystem, the window and the renderer in that order. A constructor that
// throws never reaches the destructor, so each failure below releases what was acquired before it.
LiveWindow::LiveWindow(int scale, const FrameSize& size, bool detail, const std::optional<WindowPlace>& place,
                       bool fullscreen)
    : detail_(detail), scale_(scale) {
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
    // Within the display's usable area (no panel covers it), centred there:
    // the whole steps that fit, or the size asked for cut to fit.
    const SDL_Rect area = usableArea(0);
    scale_ = std::clamp(scale, 1, maxScaleWithin(area));
    FrameSize wanted{size.width > 0 ? size.width : kWindowWidth * scale_, size.height > 0 ? size.height : kWindowHeight * scale_};
    // A given place wins over the size, and the size wins over the scale.
    if (place) wanted = FrameSize{place->width, place->height};
    // The upper bound is raised to the smallest window size, because std::clamp needs a lower
    // bound that is not above the upper one.
    const int width = std::clamp(wanted.width, kImageWidth, std::max(kImageWidth, area.w));
    const int height = std::clamp(wanted.height, kImageHeight, std::max(kImageHeight, area.h));
    int x = area.x + std::max(0, (area.w - width) / 2), y = area.y + std::max(0, (area.h - height) / 2);
    if (place) {
        // Keeps the whole window inside the area: with an area 1920 wide from x 0 and a window 700
        // wide, a stored x of 1500 becomes 1220.
        x = std::clamp(place->x, area.x, std::max(area.x, area.x + area.w - width));
        y = std::clamp(place->y, area.y, std::max(area.y, area.y + area.h - height));
    }
    window_ = SDL_CreateWindow("tallix-live", x, y, width, height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    // On the display's refresh, so that 40 frames a second look even; the
    // frame shown is the one due at that refresh.
    if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
    // Without a renderer that waits for the refresh, whichever one SDL offers is taken.
    if (window_ != nullptr && renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) {
        // Copied before the clean-up, since later SDL calls may replace the error text.
        const std::string reason = SDL_GetError();
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw ToolError(1, "cannot open the window (SDL: " + reason + ")");
    }
    SDL_SetWindowMinimumSize(window_, kImageWidth, kImageHeight);
    SDL_RendererInfo info{};
    // Asks the renderer made, as the flag requested above need not have been granted.
    vsync_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    if (fullscreen) toggleFullscreen();
}

// Gives nothing in fullscreen, so the display's size is never taken for the window's own.
std::optional<WindowPlace> LiveWindow::place() const {
    if (fullscreen()) return std::nullopt;
    WindowPlace place;
    SDL_GetWindowPosition(window_, &place.x, &place.y);
    SDL_GetWindowSize(window_, &place.width, &place.height);
    return place;
}

double LiveWindow::refreshMs() const {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window_);
    // SDL reports a rate of 0 when it is unknown, which must not become a divisor. 60 Hz gives
    // about 16.7 ms.
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0) return 0.0;
    return 1000.0 / mode.refresh_rate;
}

// Releases in the reverse order of creation: the texture belongs to the renderer, and the renderer
// to the window.
LiveWindow::~LiveWindow() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void LiveWindow::setSubject(const std::string& what) { SDL_SetWindowTitle(window_, ("tallix-live: " + what).c_str()); }

bool LiveWindow::visible() const {
    return (SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

// Covers both kinds of fullscreen; SDL's flags know nothing of the one made by hand.
bool LiveWindow::fullscreen() const {
    return byHand_.w > 0 || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void LiveWindow::toggleFullscreen() {
    if (!hasWindowManager(window_)) {
        // SDL's desktop fullscreen asks the window manager; with none the
        // window itself covers the display, without its frame, and comes back.
        if (byHand_.w > 0) {
            SDL_SetWindowBordered(window_, SDL_TRUE);
            SDL_SetWindowSize(window_, byHand_.w, byHand_.h);
            SDL_SetWindowPosition(window_, byHand_.x, byHand_.y);
            // An empty rectangle marks the window as an ordinary one again.
            byHand_ = SDL_Rect{};
            return;
        }
        // Saved before the border, place and size change, or there would be nothing to return to.
        SDL_GetWindowPosition(window_, &byHand_.x, &byHand_.y);
        SDL_GetWindowSize(window_, &byHand_.w, &byHand_.h);
        SDL_Rect display{};
        // SDL gives a negative index on failure; the first display is used then.
        SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &display);
        SDL_SetWindowBordered(window_, SDL_FALSE);
        SDL_SetWindowPosition(window_, display.x, display.y);
        SDL_SetWindowSize(window_, display.w, display.h);
        return;
    }
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void LiveWindow::resizeBy(int steps) {
    if (fullscreen()) return;
    int width = 0, height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    const SDL_Rect area = usableArea(std::max(0, SDL_GetWindowDisplayIndex(window_)));
    // From the largest whole step the window holds now, to one that fits.
    const int now = std::max(1, std::min(width / kWindowWidth, height / kWindowHeight));
    // Sizes between two steps count as the lower one: 800x500 is step 2, so one step up gives
    // 1050x540 and one down 350x180, as far as the area allows.
    scale_ = std::clamp(now + steps, 1, maxScaleWithin(area));
    width = kWindowWidth * scale_;
    height = kWindowHeight * scale_;
    SDL_SetWindowSize(window_, width, height);
    // Grown past the area's right or bottom edge: moved back in.
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    // The outer maximum wins, so a window larger than the area keeps its left and top edges in
    // view.
    const int inX = std::max(area.x, std::min(x, area.x + area.w - width));
    const int inY = std::max(area.y, std::min(y, area.y + area.h - height));
    if (inX != x || inY != y) SDL_SetWindowPosition(window_, inX, inY);
}

FrameSize LiveWindow::outputSize() const {
    int width = 0, height = 0;
    // The renderer's size is in real pixels, which can exceed the window's size on a high-DPI
    // display.
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    return {std::max(1, width), std::max(1, height)};
}

FrameSize LiveWindow::traceSize() const { return detail_ ? outputSize() : FrameSize{}; }

void LiveWindow::show(const std::uint8_t* rgb, const FrameSize& size, Picture* readBack) {
    // The texture is kept between frames of one size. In the detail mode a resized window changes
    // the picture's size, and so brings a new one.
    if (texture_ == nullptr || textureSize_.width != size.width || textureSize_.height != size.height) {
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, size.width, size.height);
        if (texture_ == nullptr) throw ToolError(1, std::string("cannot draw in the window (SDL: ") + SDL_GetError() + ")");
        textureSize_ = size;
    }
    // The row length in bytes: three for each pixel, with no padding between rows.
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
        // Read before the picture is presented, because the back buffer's content is not defined
        // afterwards.
        if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, readBack->rgb.data(), output.width * 3) != 0) {
            throw ToolError(1, std::string("cannot read the window back (SDL: ") + SDL_GetError() + ")");
        }
    }
    SDL_RenderPresent(renderer_);
}

}  // namespace tallix
