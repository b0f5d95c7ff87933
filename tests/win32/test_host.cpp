/*
 * Window procedures and the frame function get no object pointer, so they find the current
 * TestHost through gHost, which the constructor sets and the destructor clears. This allows one
 * host at a time. Sent requests reach procedure() directly, posted messages when pumpMessages()
 * dispatches them.
 */
#include "test_host.h"

namespace wintest {

namespace {

constexpr char kHostClass[] = "tallixTestHost";
constexpr char kFrameClass[] = "tallixTestFrame";

TestHost* gHost = nullptr;

// A class stays registered after its host is gone, so later hosts find it here and reuse it.
void registerOnce(const char* name, WNDPROC procedure) {
    WNDCLASSA existing;
    if (GetClassInfoA(GetModuleHandleA(nullptr), name, &existing)) return;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = name;
    RegisterClassA(&windowClass);
}

}  // namespace

TestHost::TestHost(bool answersFrameRequest) : answersFrameRequest_(answersFrameRequest) {
    registerOnce(kHostClass, procedure);
    registerOnce(kFrameClass, DefWindowProcA);
    gHost = this;
    window_ = CreateWindowExA(0, kHostClass, "test host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
}

TestHost::~TestHost() {
    // The plug-in or a test may have destroyed a frame already.
    for (HWND frame : framesMade_)
        if (IsWindow(frame)) DestroyWindow(frame);
    DestroyWindow(window_);
    pumpMessages();
    gHost = nullptr;
}

void TestHost::attach(tallix::VisModule& module, HINSTANCE library) const {
    module.hostWindow = window_;
    module.libraryInstance = library;
}

HWND __cdecl TestHost::makeFrame(tallix::HostFrameState* state) {
    RECT bounds{0, 0, kFrameClientWidth, kFrameClientHeight};
    // Grows the rectangle by borders and caption, since CreateWindowExA takes the outer size.
    AdjustWindowRect(&bounds, WS_OVERLAPPEDWINDOW, FALSE);
    HWND frame = CreateWindowExA(0, kFrameClass, "", WS_OVERLAPPEDWINDOW, 0, 0, bounds.right - bounds.left,
                                 bounds.bottom - bounds.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    gHost->framesMade_.push_back(frame);
    state->frameWindow = frame;
    return frame;
}

LRESULT CALLBACK TestHost::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // While the window is being created window_ is still null, so those messages get default
    // handling.
    if (gHost != nullptr && window == gHost->window_) {
        if (message == tallix::kHostRequestMessage && lParam == tallix::HOSTREQ_FRAME_FUNCTION)
            return gHost->answersFrameRequest_ ? reinterpret_cast<LRESULT>(&makeFrame) : 0;
        if (message == tallix::kHostRequestMessage && lParam == tallix::HOSTREQ_VIS_WINDOW) {
            gHost->visWindowRequests_.push_back(wParam);
            return 0;
        }
        // The range includes the system keys, whose default handling could open the window menu.
        if (message >= WM_KEYFIRST && message <= WM_KEYLAST) {
            gHost->received_.push_back({message, wParam, lParam});
            return 0;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int pumpMessages() {
    int quitCode = -1;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quitCode = static_cast<int>(message.wParam);
            // Goes on past WM_QUIT, so messages behind it are dispatched too.
            continue;
        }
        DispatchMessageA(&message);
    }
    return quitCode;
}

}  // namespace wintest
