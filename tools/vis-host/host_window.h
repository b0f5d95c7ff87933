#pragma once

// The player's side of the window protocol: a hidden host window that answers
// the plug-in's requests (505: the frame-window function, 611: the
// visualization window) and the frame windows that function makes.

#include <windows.h>

namespace vishost {

struct HostWindow {
    HWND window = nullptr;
    HWND visWindow = nullptr;  // as last named by request 611
    bool stopRequested = false; // Escape reached the host
    bool refusesFrameFunction = false;  // answer request 505 with nothing
};

// Creates the host window; null on failure.
HWND createHostWindow(HINSTANCE instance);

HostWindow& hostWindow();

// Dispatches every waiting message; false once WM_QUIT was seen.
bool pumpMessages();

}  // namespace vishost
