#pragma once

// The plug-in's boundary with the player: the exported header function, the
// module getter and the module's four callbacks, all with the C calling
// convention of the player's interface.

#include "plugin/vis_records.h"

extern "C" tallix::VisHeader* __cdecl winampVisGetHeader();

namespace tallix {

VisModule* __cdecl moduleAt(std::int32_t index);

void __cdecl onConfig(VisModule* module);    // the about box
std::int32_t __cdecl onInit(VisModule* module);   // vis_window.cpp
std::int32_t __cdecl onRender(VisModule* module); // on_render.cpp
void __cdecl onQuit(VisModule* module);      // vis_window.cpp

}  // namespace tallix
