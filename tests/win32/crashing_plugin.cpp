// A plug-in that writes through a null pointer in the callback named by the
// environment variable CRASH_IN (winampVisGetHeader, moduleAt, onConfig,
// onInit, onRender or onQuit, or windowProc: the procedure of a window that
// onInit makes and posts a message to), for vis-host's report of a crash.
#include <cstring>

#include "plugin/vis_records.h"

namespace {

using tallix::VisModule;

void crashIf(const char* callback) {
    char wanted[32];
    const DWORD length = GetEnvironmentVariableA("CRASH_IN", wanted, sizeof wanted);
    if (length == 0 || length >= sizeof wanted || std::strcmp(wanted, callback) != 0) return;
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) crashIf("windowProc");
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND gWindow = nullptr;

void __cdecl config(VisModule*) { crashIf("onConfig"); }
std::int32_t __cdecl init(VisModule* module) {
    crashIf("onInit");
    if (gWindow == nullptr) {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = windowProc;
        windowClass.hInstance = module->libraryInstance;
        windowClass.lpszClassName = "crashingPlugin";
        RegisterClassA(&windowClass);
        gWindow = CreateWindowExA(0, "crashingPlugin", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  module->libraryInstance, nullptr);
    }
    PostMessageA(gWindow, WM_APP, 0, 0);
    return 0;
}
std::int32_t __cdecl render(VisModule*) {
    crashIf("onRender");
    return 0;
}
void __cdecl quit(VisModule*) {
    crashIf("onQuit");
    if (gWindow != nullptr) DestroyWindow(gWindow);
    gWindow = nullptr;
}

VisModule* __cdecl moduleAt(std::int32_t index);

VisModule gModule = {"Crashing", nullptr, nullptr, 0, 0, 25, 25, 2, 2, {}, {}, config, init, render, quit, nullptr};
tallix::VisHeader gHeader = {tallix::kVisHeaderVersion, "crashing plug-in", moduleAt};

VisModule* __cdecl moduleAt(std::int32_t index) {
    crashIf("moduleAt");
    return index == 0 ? &gModule : nullptr;
}

}  // namespace

extern "C" __declspec(dllexport) tallix::VisHeader* __cdecl winampVisGetHeader() {
    crashIf("winampVisGetHeader");
    return &gHeader;
}
