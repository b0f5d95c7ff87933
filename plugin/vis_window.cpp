/*
 * Brings the plug-in's window up and down for the player. onInit runs startUp, which allocates the
 * colour buffer, gets a frame window from the host, creates the child window and then the back
 * buffer; on a failure along the way undoStartUp takes back what was made. Frames are rendered
 * into the buffers in gState, and visWindowProc repaints from the back buffer alone. The colour
 * buffer doubles as the running flag that onRender tests, so onQuit and a failed start-up both
 * reset it.
 */
#include "plugin/vis_window.h"

#include "frame/color_buffer.h"
#include "plugin/vis_plugin.h"

namespace tallix {

namespace {

PluginState gState;

constexpr DWORD kVisWindowStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;  // 0x56000000
constexpr int kVisWindowLeft = 100;
constexpr int kVisWindowTop = 100;

void reportFailure(const VisModule& module, const char* text) { MessageBoxA(module.hostWindow, text, "blah", MB_OK); }

LRESULT hostRequest(const VisModule& module, LPARAM request, WPARAM argument) {
    return SendMessageA(module.hostWindow, kHostRequestMessage, argument, request);
}

// How far a start-up got, so that a failure undoes exactly what it made and a
// later onInit can start afresh. frameState may still name the frame window
// of an earlier run, which is not this start-up's to destroy.
enum class StartUpStage { bufferAllocated, frameObtained, classRegistered };

// Compares stages by their order in the enum, so a new stage must stand where it happens:
// frameObtained destroys the frame window but leaves the class alone, classRegistered undoes both.
void undoStartUp(const VisModule& module, StartUpStage reached) {
    if (reached >= StartUpStage::classRegistered) UnregisterClassA(kVisWindowClass, module.libraryInstance);
    if (reached >= StartUpStage::frameObtained) DestroyWindow(gState.frameState.frameWindow);
    gState.visWindow = nullptr;
    gState.colorBuffer.reset();
}

std::int32_t startUp(VisModule* module) {
    gState.activeModule = module;
    gState.colorBuffer = std::make_unique<Rgb[]>(kImageWidth * kImageHeight);

    const auto frameFunction =
        reinterpret_cast<HostFrameFunction>(hostRequest(*module, HOSTREQ_FRAME_FUNCTION, 0));
    if (frameFunction == nullptr) {
        // Undone before the message box opens: its modal loop can dispatch messages, and the
        // colour buffer is gone by then.
        undoStartUp(*module, StartUpStage::bufferAllocated);
        reportFailure(*module, "This plugin requires Winamp 5.0+");
        return 1;
    }
    HWND parent = frameFunction(&gState.frameState);
    SetWindowTextA(gState.frameState.frameWindow, module->description);

    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = visWindowProc;
    windowClass.hInstance = module->libraryInstance;
    windowClass.lpszClassName = kVisWindowClass;
    if (RegisterClassA(&windowClass) == 0) {
        undoStartUp(*module, StartUpStage::frameObtained);
        reportFailure(*module, "Error registering window class");
        return 1;
    }

    gState.visWindow = CreateWindowExA(0, kVisWindowClass, nullptr, kVisWindowStyle, kVisWindowLeft, kVisWindowTop,
                                       kWindowWidth, kWindowHeight, parent, nullptr, module->libraryInstance, nullptr);
    if (gState.visWindow == nullptr) {
        undoStartUp(*module, StartUpStage::classRegistered);
        reportFailure(*module, "Error creating window");
        return 1;
    }
    // CreateWindowExA has already sent messages to visWindowProc by now, so the user data can
    // still be null there. The cast to LONG keeps the whole pointer, as pointers are 4 bytes here.
    SetWindowLongA(gState.visWindow, GWL_USERDATA, reinterpret_cast<LONG>(module));
    hostRequest(*module, HOSTREQ_VIS_WINDOW, reinterpret_cast<WPARAM>(gState.visWindow));

    BackBuffer& back = gState.back;
    back.backDC = CreateCompatibleDC(nullptr);
    HDC screenDC = GetDC(nullptr);
    // Made from the screen's context, not backDC: a new memory context holds a monochrome bitmap,
    // and one compatible with it would be monochrome too.
    back.backBitmap = CreateCompatibleBitmap(screenDC, kWindowWidth, kWindowHeight);
    ReleaseDC(nullptr, screenDC);
    back.previousBitmap = SelectObject(back.backDC, back.backBitmap);

    ShowWindow(parent, SW_SHOWNORMAL);
    return 0;
}

void paint(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    BitBlt(dc, 0, 0, client.right, client.bottom, gState.back.backDC, 0, 0, SRCCOPY);
    // The back buffer is never stretched: beyond it the window is white.
    const auto white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    // With a 400x200 client area, `right` covers x 350 to 400 at full height and `below` covers y
    // 180 to 200 at full width; their shared corner is filled twice.
    const RECT right{client.left + kWindowWidth, client.top, client.right, client.bottom};
    const RECT below{client.left, client.top + kWindowHeight, client.right, client.bottom};
    FillRect(dc, &right, white);
    FillRect(dc, &below, white);
    EndPaint(window, &paint);
}

}  // namespace

PluginState& pluginState() { return gState; }

std::int32_t __cdecl onInit(VisModule* module) {
    // No exception may cross into the player. Only the buffer's allocation
    // can throw, before anything else is made.
    try {
        return startUp(module);
    } catch (...) {
        undoStartUp(*module, StartUpStage::bufferAllocated);
        return 1;
    }
}

void __cdecl onQuit(VisModule* module) {
    hostRequest(*module, HOSTREQ_VIS_WINDOW, 0);

    BackBuffer& back = gState.back;
    // A bitmap cannot be deleted while it is selected into a device context, so the earlier one
    // goes back in first.
    SelectObject(back.backDC, back.previousBitmap);
    DeleteDC(back.backDC);
    DeleteObject(back.backBitmap);
    back = BackBuffer{};

    // The visualization window goes with its parent.
    if (gState.frameState.frameWindow != nullptr) {
        SetForegroundWindow(gState.activeModule->hostWindow);
        DestroyWindow(gState.frameState.frameWindow);
    }
    gState.visWindow = nullptr;
    // Comes after the windows are destroyed: a class cannot be unregistered while a window of it
    // exists.
    UnregisterClassA(kVisWindowClass, module->libraryInstance);
    gState.colorBuffer.reset();
}

LRESULT CALLBACK visWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
        case WM_ERASEBKGND:          // never erased: the back buffer covers it
        case WM_WINDOWPOSCHANGING:  // no default processing
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_PAINT:
            paint(window);
            return 0;
        case WM_KEYDOWN:
        case WM_KEYUP: {
            const auto* module = reinterpret_cast<const VisModule*>(GetWindowLongA(window, GWL_USERDATA));
            // Keys go on to the player's window, posted and not sent, so this procedure does not
            // wait for them to be handled.
            if (module != nullptr) PostMessageA(module->hostWindow, message, wParam, lParam);
            return 0;
        }
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace tallix
