// A plug-in whose onInit always fails, for vis-host's exit status.
#include "plugin/vis_records.h"

namespace {

using tallix::VisModule;

void __cdecl nothing(VisModule*) {}
// The non-zero result is the refusal; a working onInit returns 0.
std::int32_t __cdecl refuse(VisModule*) { return 1; }
std::int32_t __cdecl render(VisModule*) { return 0; }

VisModule* __cdecl moduleAt(std::int32_t index);

VisModule gModule = {"Failing", nullptr, nullptr, 0, 0, 25, 25, 2, 2, {}, {}, nothing, refuse, render, nothing, nullptr};
tallix::VisHeader gHeader = {tallix::kVisHeaderVersion, "failing plug-in", moduleAt};

// Index 0 is the sole module; any other index gives null.
VisModule* __cdecl moduleAt(std::int32_t index) { return index == 0 ? &gModule : nullptr; }

}  // namespace

// C linkage keeps the name free of C++ mangling, so it can be looked up by name.
extern "C" __declspec(dllexport) tallix::VisHeader* __cdecl winampVisGetHeader() { return &gHeader; }
