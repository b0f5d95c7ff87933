#pragma once

#include <windows.h>

#include <string>

namespace vishost {

// A window's text (a caption, a control's label) and its class name.
inline std::string windowText(HWND window) {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

inline std::string className(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

}  // namespace vishost
