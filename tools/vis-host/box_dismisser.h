#pragma once

// While one lives, every message box shown on the creating thread is
// answered at once with its first button, as a user would press OK, and
// what the first one showed is kept: for starts that are meant to fail, so
// that an unattended run does not wait for someone to click.

#include <windows.h>

#include <string>

namespace vishost {

class BoxDismisser {
public:
    BoxDismisser();
    ~BoxDismisser();
    BoxDismisser(const BoxDismisser&) = delete;
    BoxDismisser& operator=(const BoxDismisser&) = delete;

    bool seen() const { return seen_; }
    const std::string& caption() const { return caption_; }
    const std::string& text() const { return text_; }
    const std::string& button() const { return button_; }  // the one pressed

private:
    static LRESULT CALLBACK hook(int code, WPARAM wParam, LPARAM lParam);
    void answer(HWND box);

    HHOOK hook_ = nullptr;
    HWND answered_ = nullptr;
    bool seen_ = false;
    std::string caption_;
    std::string text_;
    std::string button_;
};

}  // namespace vishost
