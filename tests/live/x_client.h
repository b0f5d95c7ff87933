#pragma once

#include <array>
#include <string>

struct _XDisplay;

namespace tallix::test {

// A client of an X display that acts as a user would on a window whose
// title starts with a given text: key presses, and the close button (WM_DELETE_WINDOW), sent to
// the window itself, so that no window manager or focus is needed.
class XClient {
public:
    explicit XClient(const std::string& display);  // ":N"
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    // Waits up to a few seconds for the window to be shown; false if it never is.
    bool find(const std::string& title);
    // A press and release of the key named as X names it: "space", "Right", "s".
    void key(const std::string& keysym);
    void close();
    // Drags a file from a window of this client onto the window and drops
    // it there (the XDND protocol, as a file manager does); false if the
    // window never asks for it.
    bool dropFile(const std::string& path);
    // A press and release of the left button inside the window, `count` times in a row.
    void click(int count);
    // Unmaps the window, as a desktop hides or minimizes it, and maps it again.
    void hide();
    // Where the window is on the screen and its size: x, y, width, height.
    std::array<int, 4> geometry();
    void unhide();

private:
    bool shown();  // the window found, found again if it has gone

    ::_XDisplay* display_ = nullptr;
    std::string title_;
    unsigned long window_ = 0;
};

}  // namespace tallix::test
