// winamp.exe for the setup program's tests: a stand-in for the player.
//   winamp.exe [--window] [--load DLL] --ready FILE
// --window opens a window of the player's class, --load keeps DLL loaded;
// then it creates FILE and waits until closed, at most two minutes.
#include <windows.h>

#include <cstring>

namespace {

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    const char* ready = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--window") == 0) {
            WNDCLASSA windowClass = {};
            windowClass.lpfnWndProc = windowProc;
            windowClass.hInstance = GetModuleHandleA(nullptr);
            windowClass.lpszClassName = "Winamp v1.x";
            if (!RegisterClassA(&windowClass) ||
                !CreateWindowA("Winamp v1.x", "Winamp", WS_OVERLAPPEDWINDOW, 0, 0, 275, 116, nullptr, nullptr,
                               windowClass.hInstance, nullptr))
                return 1;
        } else if (std::strcmp(argv[i], "--load") == 0 && i + 1 < argc) {
            if (!LoadLibraryA(argv[++i])) return 1;
        } else if (std::strcmp(argv[i], "--ready") == 0 && i + 1 < argc) {
            ready = argv[++i];
        } else {
            return 2;
        }
    }
    if (ready) {
        HANDLE file = CreateFileA(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 1;
        CloseHandle(file);
    }
    SetTimer(nullptr, 0, 120000, nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER) break;
        DispatchMessageA(&message);
    }
    return 0;
}
