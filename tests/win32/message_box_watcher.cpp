/*
 * A second thread polls the windows of the thread that built the watcher, copies what the first
 * visible dialog shows into seen_, and posts that dialog a message to end it. The building thread
 * is meanwhile blocked in its message box, so the watcher must exist before that call. seen_ has
 * no lock: finish() reads it after the second thread has ended.
 */
#include "message_box_watcher.h"

#include "tools/vis-host/window_names.h"
namespace wintest {

namespace {

constexpr DWORD kPollMs = 20;
constexpr int kGiveUpPolls = 500;  // 10 s: a box that has not come by then will not

using vishost::className;
using vishost::windowText;

// #32770 is the window class of system dialogs, message boxes among them. FALSE ends the
// enumeration at the first match.
BOOL CALLBACK takeDialog(HWND window, LPARAM found) {
    if (className(window) != "#32770" || !IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

HWND findDialog(DWORD thread) {
    HWND dialog = nullptr;
    EnumThreadWindows(thread, takeDialog, reinterpret_cast<LPARAM>(&dialog));
    return dialog;
}

struct Controls {
    MessageBoxSeen* seen;
    HWND firstButton = nullptr;
};

BOOL CALLBACK readControl(HWND control, LPARAM param) {
    auto& controls = *reinterpret_cast<Controls*>(param);
    if (!IsWindowVisible(control)) return TRUE;
    const std::string kind = className(control);
    if (kind == "Button") {
        controls.seen->buttons.push_back(windowText(control));
        if (controls.firstButton == nullptr) controls.firstButton = control;
    } else if (kind == "Static") {
        // The type bits hold one number, not separate flags, so they are masked and compared
        // whole.
        const LONG style = GetWindowLongA(control, GWL_STYLE);
        if ((style & SS_TYPEMASK) == SS_ICON) {
            if (SendMessageA(control, STM_GETICON, 0, 0) != 0) controls.seen->icon = true;
        } else if (!windowText(control).empty()) {
            controls.seen->text = windowText(control);
        }
    }
    return TRUE;
}

}  // namespace

MessageBoxWatcher::MessageBoxWatcher()
    : watchedThread_(GetCurrentThreadId()), stop_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    // Started in the body because seen_, declared after thread_, must be constructed before the
    // other thread writes to it.
    thread_ = CreateThread(nullptr, 0, watch, this, 0, nullptr);
}

MessageBoxWatcher::~MessageBoxWatcher() { finish(); }

MessageBoxSeen MessageBoxWatcher::finish() {
    if (thread_ != nullptr) {
        SetEvent(stop_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        CloseHandle(stop_);
        // Null makes a second call, such as the destructor's, skip the closed handles and return
        // the same record.
        thread_ = nullptr;
    }
    return seen_;
}

DWORD WINAPI MessageBoxWatcher::watch(void* self) {
    auto& watcher = *static_cast<MessageBoxWatcher*>(self);
    for (int poll = 0; poll < kGiveUpPolls; ++poll) {
        // The wait is both the pause between polls and the check for a stop.
        if (WaitForSingleObject(watcher.stop_, kPollMs) == WAIT_OBJECT_0) return 0;
        HWND dialog = findDialog(watcher.watchedThread_);
        if (dialog == nullptr) continue;
        MessageBoxSeen& seen = watcher.seen_;
        seen.found = true;
        seen.owner = GetWindow(dialog, GW_OWNER);
        seen.caption = windowText(dialog);
        Controls controls{&seen};
        EnumChildWindows(dialog, readControl, reinterpret_cast<LPARAM>(&controls));
        if (controls.firstButton != nullptr) {
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(controls.firstButton), BN_CLICKED),
                         reinterpret_cast<LPARAM>(controls.firstButton));
        } else {
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        }
        return 0;
    }
    return 0;
}

}  // namespace wintest
