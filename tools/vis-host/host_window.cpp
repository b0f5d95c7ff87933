#include "host_window.h"

#include "crash_report.h"
#include "plugin/vis_records.h"

namespace vishost {

namespace {

HostWindow gHost;
HINSTANCE gInstance = nullptr;

constexpr char kHostClass[] = "tallixVisHost";
constexpr char kFrameClass[] = "tallixVisHostFrame";

// Plug-ins place their window at (100, 100), 350 by 180, inside the frame:
// the frame's client area leaves that margin on every side.
constexpr int kFrameClientWidth = 550;
constexpr int kFrameClientHeight = 380;

// The frame-window function handed out for request 505: a real top-level
// window, left hidden for the plug-in to show.
HWND __cdecl makeFrameWindow(tallix::HostFrameState* state) {
    RECT bounds{0, 0, kFrameClientWidth, kFrameClientHeight};
    const DWORD style = WS_OVERLAPPEDWINDOW;
    AdjustWindowRect(&bounds, style, FALSE);
    HWND frame = CreateWindowExA(0, kFrameClass, "vis-host", style, CW_USEDEFAULT, CW_USEDEFAULT,
                                 bounds.right - bounds.left, bounds.bottom - bounds.top, nullptr, nullptr, gInstance,
                                 nullptr);
    state->frameWindow = frame;
    return frame;
}

LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == tallix::kHostRequestMessage) {
        switch (lParam) {
            case tallix::HOSTREQ_FRAME_FUNCTION:
                return gHost.refusesFrameFunction ? 0 : reinterpret_cast<LRESULT>(&makeFrameWindow);
            case tallix::HOSTREQ_VIS_WINDOW:
                gHost.visWindow = reinterpret_cast<HWND>(wParam);
                return 0;
            default:
                return 0;
        }
    }
    if (message == WM_KEYDOWN && wParam == VK_ESCAPE) {
        gHost.stopRequested = true;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool registerClass(const char* name, WNDPROC procedure) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = gInstance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = name;
    return RegisterClassA(&windowClass) != 0;
}

}  // namespace

HostWindow& hostWindow() { return gHost; }

HWND createHostWindow(HINSTANCE instance) {
    gInstance = instance;
    if (!registerClass(kHostClass, hostWindowProc) || !registerClass(kFrameClass, DefWindowProcA)) return nullptr;
    gHost.window = CreateWindowExA(0, kHostClass, "vis-host", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    return gHost.window;
}

bool pumpMessages() {
    // Between the callbacks, the plug-in's code runs in its window procedure.
    InCallback in("a window procedure (message dispatch)");
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) return false;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return true;
}

}  // namespace vishost
