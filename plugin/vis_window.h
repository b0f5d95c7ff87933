#pragma once

// The plug-in's running state: what onInit makes and onQuit releases (the
// colour buffer, the frame window from the host, the visualization window of
// class "tallixVis" and its back buffer), and that window's procedure.

#include <windows.h>

#include <memory>

#include "plugin/presentation.h"
#include "plugin/vis_records.h"
#include "scene/rgb.h"

namespace tallix {

inline constexpr char kVisWindowClass[] = "tallixVis";

struct PluginState {
    VisModule* activeModule = nullptr;
    std::unique_ptr<Rgb[]> colorBuffer;  // 175 x 90 samples while running
    HostFrameState frameState{};         // the host's; never cleared by the plug-in
    HWND visWindow = nullptr;
    BackBuffer back;
};

// The one instance, shared by the callbacks and the window procedure, which
// all run on the thread that called onInit.
PluginState& pluginState();

LRESULT CALLBACK visWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace tallix
