#include "box_dismisser.h"

#include "tools/vis-host/window_names.h"
namespace vishost {

namespace {

BoxDismisser* gActive = nullptr;

// Message boxes are dialogs of this class; their text is the static control 0xffff.
constexpr char kDialogClass[] = "#32770";
constexpr int kBoxTextId = 0xffff;

// A box holds a button of each kind and hides those it does not use. Its own
// style, not IsWindowVisible: the box itself is not shown yet.
BOOL CALLBACK takeFirstButton(HWND control, LPARAM found) {
    if (className(control) != "Button" || (GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE) == 0) return TRUE;
    *reinterpret_cast<HWND*>(found) = control;
    return FALSE;
}

}  // namespace

BoxDismisser::BoxDismisser() {
    gActive = this;
    hook_ = SetWindowsHookExA(WH_CBT, hook, nullptr, GetCurrentThreadId());
}

BoxDismisser::~BoxDismisser() {
    if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
    gActive = nullptr;
}

// By the time a box is activated it is filled in: read it, then press its
// button through the box's own message loop.
LRESULT CALLBACK BoxDismisser::hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && gActive != nullptr) gActive->answer(reinterpret_cast<HWND>(wParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void BoxDismisser::answer(HWND box) {
    if (box == answered_ || className(box) != kDialogClass) return;
    answered_ = box;
    HWND button = nullptr;
    EnumChildWindows(box, takeFirstButton, reinterpret_cast<LPARAM>(&button));
    if (!seen_) {
        seen_ = true;
        caption_ = windowText(box);
        text_ = windowText(GetDlgItem(box, kBoxTextId));
        if (button != nullptr) button_ = windowText(button);
    }
    if (button != nullptr)
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
    else
        PostMessageA(box, WM_CLOSE, 0, 0);
}

}  // namespace vishost
